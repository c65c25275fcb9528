// Checks of the data set that a run has read, made before estimation. Each refusal says what in
// the data keeps a model from being estimated, where the engines would only fail on mismatching
// dimensions or a singular information matrix.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "Regression/interval_censored_data_structures.h"

// Refuses every event type that a read took as right-censored (from --right_censored_events and
// --event_order, as the readers do): the engines read only interval ends, so such an event type
// cannot be estimated. The message names the event type ("ALL" or the listed name when there is
// no --event_order). Appends the message to error_msg and returns false.
bool CheckNoRightCensoredEventTypes(const file_reader_utils::TimeDepIntervalCensoredData& data,
                                    const std::set<std::string>& right_censored_events,
                                    const std::vector<std::string>& event_order,
                                    std::string* error_msg);

// Refuses an event type whose outcomes cannot inform its baseline hazard: no subject with an
// event seen (every interval ends at infinity, every right-censored time is a censoring), or
// no interval with a positive left end (every interval starts at 0).
bool CheckEventTimes(const file_reader_utils::TimeDepIntervalCensoredData& data,
                     std::string* error_msg);

// Refuses covariates whose coefficients cannot be estimated, per event type (the model of event
// type k when there is one model per event type, else model 0): a value that is not a number or
// whose square is not finite (named with its term, value and subject; the engines form products
// of the covariates), a linear term that takes one value for every subject (the models have no
// intercept, the baseline hazard plays that role), and linear terms whose centred values are
// collinear (their cross-product matrix, scaled to unit diagonal, has an eigenvalue below 1e-10
// times its largest; the terms named are those of the eigenvector). The values are divided by
// each term's largest absolute value first, so that no sum overflows whatever the units. Only
// terms whose value is fixed in time for every subject are tested for the last two: a term that
// varies in time for some subject would need every subject's every time. Terms are named by their
// legend titles. Work: O(n p^2) for n subjects and p such terms.
bool CheckCovariates(const file_reader_utils::TimeDepIntervalCensoredData& data,
                     std::string* error_msg);

// For covariates left in their own units: when the sample standard deviations of two linear terms
// (over every model, each value of a term that varies in time counting once) differ by more than
// a factor of 1000, the text "the standard deviations of covariates 'A' (sd) and 'B' (sd) differ
// by more than a factor of 1000", naming the widest and the narrowest; otherwise "": where a
// covariance fails on covariates in their own units, the likely cause. Terms that take one value
// are left out. Meant for data that passed CheckCovariates (finite squares).
std::string DescribeUnevenSpreads(const file_reader_utils::TimeDepIntervalCensoredData& data);

// A WARNING line when a term of a model names a level that is not UTF-8 (a spreadsheet's "CSV
// (Comma delimited)" file in Windows-1252, say 'Caf\xE9'): the results file names the level as
// the data file writes it, which R and Python do not read as text. Names the column and the
// level with the hint that titles and numeric cells get (file_reader_utils::NotUtf8Hint); "" when
// every term is UTF-8.
std::string NotUtf8LevelWarning(const file_reader_utils::TimeDepIntervalCensoredData& data);

// Every check of this file in turn, stopping at the first refusal, whose message is appended to
// error_msg (one line beginning "ERROR").
bool CheckDataForEstimation(const file_reader_utils::TimeDepIntervalCensoredData& data,
                            const std::set<std::string>& right_censored_events,
                            const std::vector<std::string>& event_order, std::string* error_msg);
