// The column kernels over one instruction set's operations (Ops), included
// only by that set's source. Nothing here is shared with other sources, so
// no code built for one set is linked in place of another's.
#pragma once

#include "column_kernels.h"

namespace {

// D of rows j .. j + W - 1, as pairDistance computes it lane by lane.
template <class Ops>
inline typename Ops::F distances(const ColumnJob& job, uint32_t j) {
  using F = typename Ops::F;
  const uint32_t dim = job.dim;
  F acc = Ops::zero();
  for (uint32_t k = 0; k < dim; ++k) {
    const F ai = Ops::set1(job.a[dim * job.i + k]);
    const F ap = Ops::set1(job.a[dim * (job.i - 1) + k]);
    const F bj = Ops::loadu(job.planes[k] + j);
    const F bp = Ops::loadu(job.planes[k] + j - 1);
    const F d1 = Ops::absv(Ops::sub(ai, bj));
    const F d2 = Ops::absv(Ops::sub(ap, bp));
    const F s = Ops::add(d1, d2);
    const F da = Ops::sub(ai, ap);
    const F db = Ops::sub(bj, bp);
    const F d3 = Ops::absv(Ops::sub(da, db));
    const F t = Ops::mul(Ops::set1(3.0f), d3);
    acc = Ops::add(acc, Ops::add(t, s));
  }
  return acc;
}

template <class Ops>
void localPenaltiesOf(const ColumnJob& job, float* out) {
  const typename Ops::F nu = Ops::set1(job.nu);
  for (uint32_t j = 1; j < job.rows; j += Ops::W) Ops::storeu(out + j, Ops::mul(nu, distances<Ops>(job, j)));
}

template <class Ops>
void globalMatchesOf(const ColumnJob& job, float* out) {
  const typename Ops::F nu = Ops::set1(job.nu);
  for (uint32_t j = 1; j < job.rows; j += Ops::W) {
    const typename Ops::F y = Ops::neg(Ops::mul(nu, distances<Ops>(job, j)));
    Ops::storeu(out + j, Ops::fastExpNarrow(y));
  }
}

template <class Ops>
ColumnKernelSet makeColumnKernels(const char* name) {
  return {name, &localPenaltiesOf<Ops>, &globalMatchesOf<Ops>};
}

}  // namespace
