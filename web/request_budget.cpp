/*
 * Keeps one deadline per thread in thread-local state, so a worker's next startRequestBudget
 * replaces the former request's deadline.
 */
#include "request_budget.h"

namespace {

thread_local bool set = false;
thread_local BudgetClock::time_point deadline;

}  // namespace

void startRequestBudget(BudgetClock::time_point until) {
  deadline = until;
  set = true;
}

BudgetClock::time_point requestDeadline() { return set ? deadline : BudgetClock::now() + std::chrono::hours(1); }

bool budgetSpent() { return set && BudgetClock::now() >= deadline; }
