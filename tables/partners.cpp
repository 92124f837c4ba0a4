/*
 * Keeps each entry's best partners while pairs arrive in any order. With a limit, each list is a
 * heap bounded at K; takePartners sorts it at the end.
 */
#include "partners.h"

#include <algorithm>

void startPartnerLists(PartnerLists* p, uint64_t entries, const PartnerSelection& selection) {
  p->selection = selection;
  p->lists.assign(entries, {});
}

namespace {

// Using better as the heap's "less" puts the worst kept partner at the front, so one comparison
// decides whether a newcomer replaces it.
template <typename Better>
void offer(std::vector<Partner>& list, uint32_t top, const Partner& partner, Better better) {
  if (top == 0) {
    list.push_back(partner);
    return;
  }
  if (list.size() < top) {
    list.push_back(partner);
    std::push_heap(list.begin(), list.end(), better);
  } else if (better(partner, list.front())) {
    std::pop_heap(list.begin(), list.end(), better);
    list.back() = partner;
    std::push_heap(list.begin(), list.end(), better);
  }
}

}  // namespace

void offerPartner(PartnerLists* p, uint32_t entry, const Partner& partner) {
  const PartnerSelection& s = p->selection;
  if (!passes(s, partner.raw, partner.norm)) return;
  if (s.byNorm)
    offer(p->lists[entry], s.top, partner, betterPartnerByNorm);
  else
    offer(p->lists[entry], s.top, partner, betterPartner);
}

std::vector<Partner> takePartners(PartnerLists* p, uint32_t entry) {
  std::vector<Partner> list;
  // Swapping leaves the entry's list empty, so a second call returns nothing.
  list.swap(p->lists[entry]);
  if (p->selection.byNorm)
    std::sort(list.begin(), list.end(), betterPartnerByNorm);
  else
    std::sort(list.begin(), list.end(), betterPartner);
  return list;
}
