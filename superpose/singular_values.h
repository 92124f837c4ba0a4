// Accurate singular values of a 3x3 matrix, for the inputs where the
// eigenvalues of its Gram matrix lose the small ones.
#pragma once

// Singular values of m in descending order (one-sided Jacobi on the columns).
void singularValues3(const double m[3][3], double sv[3]);

// e0 minus the sum of the singular values of corr, the smallest one taken
// with sign omega (+1 or -1).
double signedResidual(const double corr[3][3], double e0, double omega);
