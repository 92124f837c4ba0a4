/*
 * Turns an alignment path into the printed report. The path runs from the alignment's end to its
 * start, so buildReport appends one character per column to three parallel strings, reverses them,
 * and then puts the start indices in front. appendColumn also counts pairs and identities, and
 * that pair count sizes the buffers of pairedRmsd, so the columns must be appended before the RMSD
 * is computed.
 */
#include "report.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <sstream>

#include "rmsd.h"

std::string convertInt(int32_t value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

namespace {

// The lines are built right to left and turned around at the end.
void appendColumn(const _seq& a, const _seq& b, const AlignmentColumn& column, bool isEnd,
                  AlignmentReport* report) {
  switch (column.kind) {
    case ColumnKind::pair: {
      const char x = a.residues[column.i];
      const char y = b.residues[column.j];
      report->line1.push_back(x);
      report->line2.push_back(y);
      report->match.push_back(x == y ? x : (isEnd ? ' ' : '.'));
      ++report->length;
      if (x == y) ++report->identity;
      break;
    }
    case ColumnKind::gapInA:
      report->line1.push_back('-');
      report->line2.push_back(b.residues[column.j]);
      report->match.push_back('.');
      break;
    case ColumnKind::gapInB:
      report->line1.push_back(a.residues[column.i]);
      report->line2.push_back('-');
      report->match.push_back('.');
      break;
  }
}

// n must equal the number of pair columns in path: it sizes both buffers, and the loop fills one
// row per pair without checking k against it.
double pairedRmsd(const _seq& a, const _seq& b, const AlignmentPath& path, int32_t n) {
  std::unique_ptr<double[][3]> first(new double[n][3]);
  std::unique_ptr<double[][3]> second(new double[n][3]);
  int32_t k = 0;
  for (const AlignmentColumn& column : path.columns) {
    if (column.kind != ColumnKind::pair) continue;
    const _point p = a.coords[column.i];
    const _point q = b.coords[column.j];
    first[k][0] = p.x;
    first[k][1] = p.y;
    first[k][2] = p.z;
    second[k][0] = q.x;
    second[k][1] = q.y;
    second[k][2] = q.z;
    ++k;
  }
  double rmsd = 0.0;
  fast_rmsd(first.get(), second.get(), n, &rmsd);
  return rmsd;
}

}  // namespace

AlignmentReport buildReport(const _seq& a, const _seq& b, const AlignmentPath& path) {
  AlignmentReport report;
  report.score = path.score;
  // Returning here also protects last below, which would wrap around for an empty path.
  if (path.columns.empty()) return report;

  const size_t last = path.columns.size() - 1;
  for (size_t c = 0; c <= last; ++c) appendColumn(a, b, path.columns[c], c == last, &report);
  std::reverse(report.line1.begin(), report.line1.end());
  std::reverse(report.line2.begin(), report.line2.end());
  std::reverse(report.match.begin(), report.match.end());

  // The last column in path order is the alignment's first, so its zero-based indices become the
  // prefixes.
  const AlignmentColumn& end = path.columns[last];
  const std::string sA = convertInt(static_cast<int32_t>(end.i));
  const std::string sB = convertInt(static_cast<int32_t>(end.j));
  // The wider index sets the prefix width. For 7 and 12, w is 2: "7" gets two spaces, "12" gets
  // one and the match line gets three, so the columns stay aligned.
  const size_t w = std::max(sA.size(), sB.size());
  report.line1 = sA + std::string(w + 1 - sA.size(), ' ') + report.line1;
  report.line2 = sB + std::string(w + 1 - sB.size(), ' ') + report.line2;
  report.match = std::string(w + 1, ' ') + report.match;

  const float hundredfold = static_cast<float>(report.identity) * 100.0f;
  // Gap columns do not count: 3 identities among 4 pairs give 300 / 4 = 75, however many gaps lie
  // between.
  report.percentage = hundredfold / static_cast<float>(report.length);
  report.rmsd = pairedRmsd(a, b, path, report.length);
  return report;
}

void printReport(const AlignmentReport& report, std::ostream& out) {
  out << report.line1 << std::endl;
  out << report.line2 << std::endl;
  out << report.match << std::endl;
  out << "Alignment length: " << report.length << std::endl;
  out << "Percentage of matching residues: " << report.percentage << " %" << std::endl;
  out << "Score: " << report.score << std::endl;
  out << "RMSD: " << report.rmsd << std::endl;
}
