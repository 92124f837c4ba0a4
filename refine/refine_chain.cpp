/*
 * Derives from one chain's points all that refinement needs: coarse chains and secondary structure
 * from the converted coordinates, both profiles from the points themselves.
 */
#include "refine_chain.h"

#include "fragment_starts.h"
#include "methods.h"
#include "profile_start.h"
#include "secondary_structure.h"

RefineChain prepareRefineChain(const _point* points, uint32_t n) {
  RefineChain c;
  c.coords = chainCoords(points, n);
  c.coarse = coarseChains(c.coords);
  c.secondary = assignSecondaryStructure(c.coords);
  c.localProfile = methodProfile(*findProfileMethod("-sw2"), points, n);
  c.globalProfile = methodProfile(*findProfileMethod("-nw2"), points, n);
  return c;
}
