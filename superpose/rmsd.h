// RMSD of two paired point sets after optimal rigid superposition, in closed
// form (fast_rmsd) and through the explicit superposing rotation
// (calculate_rotation_rmsd). Row k of the first set pairs with row k of the
// second; both sets are centred in place. Everything is double precision.
#pragma once

// Stores in *rmsd the RMSD after the best proper rotation and translation.
// n <= 1 gives 0.
void fast_rmsd(double (*first)[3], double (*second)[3], int n, double* rmsd);

// Centres both sets in place and returns the centre of the second set, the
// shift from the second centre to the first, the correlation matrix
// corr[i][j] = sum_k second[k][i] * first[k][j] and half the summed squared
// centred coordinates e0. n <= 0 leaves everything zero.
void setup_rotation(double (*first)[3], double (*second)[3], int n, double second_centre[3],
                    double centre_shift[3], double corr[3][3], double* e0);

// a[0]*b[0] + a[1]*b[1] + a[2]*b[2], left to right.
double dot(const double a[3], const double b[3]);

// As fast_rmsd, and also returns the proper rotation U that maps a point p of
// the second set onto the first: U (p - second_centre) + second_centre +
// centre_shift. Degenerate input still yields a proper rotation.
void calculate_rotation_rmsd(double (*first)[3], double (*second)[3], int n, double second_centre[3],
                             double centre_shift[3], double rotation[3][3], double* rmsd);

// Rotation and residual (e0 minus the signed sum of the singular values of
// corr) from the correlation matrix. Returns 1, or 0 when the
// eigen-decomposition failed; then neither output is written.
int calculate_rotation_matrix(double corr[3][3], double rotation[3][3], double e0, double* residual);

// Eigenvalues in descending order, eigenvectors as rows (ties: the later
// index first). Overwrites the upper off-diagonal of matrix. 1 or 0.
int diagonalize_symmetric(double matrix[3][3], double eigenvectors[3][3], double eigenvalues[3]);

// Cyclic Jacobi with threshold on the diagonal and upper triangle of a
// symmetric matrix; eigenvectors as columns, eigenvalues unordered.
// Returns 1 when converged, 0 after 50 sweeps.
int jacobi3(double matrix[3][3], double eigenvalues[3], double eigenvectors[3][3], int* rotation_count);

// Scales v to unit length in place (a zero vector becomes not-a-number).
void normalize(double v[3]);
