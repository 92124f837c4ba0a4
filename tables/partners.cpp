/*
 * Collects each entry's partners as they are offered, in any order, and hands them over sorted.
 * startPartnerLists must run first, to size the lists and set the selection that offerPartner
 * filters by.
 */
#include "partners.h"

#include <algorithm>

void startPartnerLists(PartnerLists* p, uint64_t entries, const PartnerSelection& selection) {
  p->selection = selection;
  p->lists.assign(entries, {});
}

void offerPartner(PartnerLists* p, uint32_t entry, const Partner& partner) {
  const PartnerSelection& s = p->selection;
  if (!passes(s, partner.raw, partner.norm)) return;
  std::vector<Partner>& list = p->lists[entry];
  if (s.top == 0) {
    list.push_back(partner);
    return;
  }
  if (list.size() < s.top) {
    list.push_back(partner);
    std::push_heap(list.begin(), list.end(), betterPartner);
  } else if (betterPartner(partner, list.front())) {
    // Ordered by betterPartner, the heap has its worst partner in front, the one a better newcomer
    // replaces.
    std::pop_heap(list.begin(), list.end(), betterPartner);
    list.back() = partner;
    std::push_heap(list.begin(), list.end(), betterPartner);
  }
}

std::vector<Partner> takePartners(PartnerLists* p, uint32_t entry) {
  std::vector<Partner> list;
  list.swap(p->lists[entry]);
  std::sort(list.begin(), list.end(), betterPartner);
  return list;
}
