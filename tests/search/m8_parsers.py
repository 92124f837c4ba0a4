#!/usr/bin/python3
"""qelSearch --format m8 read the way BLAST-style pipelines read it: pandas
with the BLAST column names, and awk."""
import subprocess
import sys

import pandas

BLAST = ["query", "target", "fident", "alnlen", "mismatch", "gapopen",
         "qstart", "qend", "tstart", "tend", "evalue", "bits"]


def main():
    search, examples = sys.argv[1], sys.argv[2]
    queries = [examples + "/1sp1.pdb", examples + "/bpti.pdb", examples + "/1hpv.pdb"]
    out = subprocess.run([search, *queries, "-k", "4", "-f", "m8", "--target", examples],
                         check=True, capture_output=True, text=True).stdout
    path = "m8-test.tsv"
    with open(path, "w") as f:
        f.write(out)

    hits = pandas.read_csv(path, sep="\t", header=None, names=BLAST)
    assert len(hits) == 12, len(hits)
    assert list(hits["query"].unique()) == queries, hits["query"].unique()
    for column in ("alnlen", "mismatch", "gapopen", "qstart", "qend", "tstart", "tend"):
        assert hits[column].dtype.kind == "i", (column, hits[column].dtype)
    assert hits["fident"].between(0, 1).all()
    assert (hits["qstart"] <= hits["qend"]).all() and (hits["tstart"] <= hits["tend"]).all()
    assert (hits["mismatch"] + hits["gapopen"] <= hits["alnlen"]).all()
    assert hits["evalue"].dtype.kind == "f" and (hits["evalue"] > 0).all()
    # Each query's E-value of itself is the smallest of its hits.
    assert (hits.groupby("query", sort=False)["evalue"].idxmin() == hits.groupby("query", sort=False).head(1).index).all()
    assert hits["bits"].dtype.kind == "f" and (hits["bits"] > 0).all()
    # Each query finds itself first, identical over its whole length.
    first = hits.groupby("query", sort=False).head(1)
    assert (first["query"] == first["target"]).all() and (first["fident"] == 1).all()
    # The best hit by bits per query, as pipelines pick it.
    best = hits.loc[hits.groupby("query")["bits"].idxmax()]
    assert len(best) == 3

    # awk: twelve fields on every line, a numeric fident.
    awk = subprocess.run(["awk", "-F", "\t", "NF != 12 || $3 !~ /^[0-9.]+$/ { bad++ } END { print NR, bad + 0 }", path],
                         check=True, capture_output=True, text=True).stdout.split()
    assert awk == ["12", "0"], awk
    print("m8 read by pandas and awk:", len(hits), "hits")


if __name__ == "__main__":
    main()
