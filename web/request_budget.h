// The time budget of the request a thread is serving (--budget): set by the
// server when a worker takes a request, read by the handlers, which give up
// between their steps once it is spent.
#pragma once

#include <chrono>

using BudgetClock = std::chrono::steady_clock;

// The deadline of this thread's request from now on.
void startRequestBudget(BudgetClock::time_point deadline);

// This thread's deadline (an hour from now when none was set).
BudgetClock::time_point requestDeadline();

// Whether this thread's request has used up its budget.
bool budgetSpent();
