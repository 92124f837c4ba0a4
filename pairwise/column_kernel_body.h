// The column kernels over one instruction set's operations (Ops), included
// only by that set's source. Nothing here is shared with other sources, so
// no code built for one set is linked in place of another's.
#pragma once

#include <cstddef>

#include "column_kernels.h"

namespace {

// Term k of D for rows j .. j + W - 1, as pairDistance computes it lane by
// lane; ai, ap value k of residues i and i - 1, plane value k of b.
template <class Ops>
inline typename Ops::F term(typename Ops::F ai, typename Ops::F ap, const float* plane, uint32_t j) {
  using F = typename Ops::F;
  const F bj = Ops::loadu(plane + j);
  const F bp = Ops::loadu(plane + j - 1);
  const F d1 = Ops::absv(Ops::sub(ai, bj));
  const F d2 = Ops::absv(Ops::sub(ap, bp));
  const F s = Ops::add(d1, d2);
  const F da = Ops::sub(ai, ap);
  const F db = Ops::sub(bj, bp);
  const F d3 = Ops::absv(Ops::sub(da, db));
  const F t = Ops::mul(Ops::set1(3.0f), d3);
  return Ops::add(t, s);
}

// Calls emit(j, D) for every vector of rows; Dim 1 or 2 known at compile
// time (the column's values kept in registers), 0 for any dim.
template <class Ops, uint32_t Dim, class Emit>
inline void forEachDistance(const ColumnJob& job, Emit emit) {
  using F = typename Ops::F;
  const uint32_t dim = Dim != 0 ? Dim : job.dim;
  const float* a = job.a + static_cast<size_t>(dim) * job.i;
  const float* p = a - dim;
  if (Dim == 0) {
    for (uint32_t j = 1; j < job.rows; j += Ops::W) {
      F acc = Ops::zero();
      for (uint32_t k = 0; k < dim; ++k)
        acc = Ops::add(acc, term<Ops>(Ops::set1(a[k]), Ops::set1(p[k]), job.planes[k], j));
      emit(j, acc);
    }
    return;
  }
  F ai[Dim != 0 ? Dim : 1], ap[Dim != 0 ? Dim : 1];
  const float* planes[Dim != 0 ? Dim : 1];
  for (uint32_t k = 0; k < Dim; ++k) {
    ai[k] = Ops::set1(a[k]);
    ap[k] = Ops::set1(p[k]);
    planes[k] = job.planes[k];
  }
  for (uint32_t j = 1; j < job.rows; j += Ops::W) {
    F acc = Ops::zero();
    for (uint32_t k = 0; k < Dim; ++k) acc = Ops::add(acc, term<Ops>(ai[k], ap[k], planes[k], j));
    emit(j, acc);
  }
}

template <class Ops, uint32_t Dim>
void localPenaltiesDim(const ColumnJob& job, float* out) {
  const typename Ops::F nu = Ops::set1(job.nu);
  forEachDistance<Ops, Dim>(job, [&](uint32_t j, typename Ops::F D) { Ops::storeu(out + j, Ops::mul(nu, D)); });
}

template <class Ops, uint32_t Dim>
void globalMatchesDim(const ColumnJob& job, float* out) {
  const typename Ops::F nu = Ops::set1(job.nu);
  forEachDistance<Ops, Dim>(job, [&](uint32_t j, typename Ops::F D) {
    Ops::storeu(out + j, Ops::fastExpNarrow(Ops::neg(Ops::mul(nu, D))));
  });
}

template <class Ops>
void localPenaltiesOf(const ColumnJob& job, float* out) {
  if (job.dim == 1) return localPenaltiesDim<Ops, 1>(job, out);
  if (job.dim == 2) return localPenaltiesDim<Ops, 2>(job, out);
  localPenaltiesDim<Ops, 0>(job, out);
}

template <class Ops>
void globalMatchesOf(const ColumnJob& job, float* out) {
  if (job.dim == 1) return globalMatchesDim<Ops, 1>(job, out);
  if (job.dim == 2) return globalMatchesDim<Ops, 2>(job, out);
  globalMatchesDim<Ops, 0>(job, out);
}

template <class Ops>
ColumnKernelSet makeColumnKernels(const char* name) {
  return {name, &localPenaltiesOf<Ops>, &globalMatchesOf<Ops>};
}

}  // namespace
