#!/usr/bin/env python3
"""Makes the mmCIF twins of the bundled examples (../twins) and cuts the reader fixtures from example files of Debian packages and makes
their mmCIF twins with Debian's gemmi program. Run once; the output is kept
in the repository. Needs: emboss-test freesasa python-biopython-doc gemmi."""
import gzip
import os
import subprocess

EMBOSS = "/usr/share/EMBOSS/test/data"
FREESASA = "/usr/share/freesasa/test-data"
BIOPYTHON = "/usr/share/doc/python-biopython-doc/Tests/PDB"
HERE = os.path.dirname(os.path.abspath(__file__))


def lines_of(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt") as f:
        return [line.rstrip("\n") for line in f]


def is_atom(line):
    return line.startswith("ATOM  ") or line.startswith("HETATM")


def chain(line):
    return line[21]


def number(line):
    return int(line[22:26])


def key(line):
    return line[22:27]


def write(name, lines, header):
    with open(os.path.join(HERE, name), "w") as f:
        f.write("HEADER    %s\n" % header)
        for line in lines:
            f.write(line + "\n")
        f.write("END\n")


def twin(name):
    base = os.path.join(HERE, name)
    cif = base[: -len(".pdb")] + ".cif"
    subprocess.run(["gemmi", "convert", "--to=mmcif", base, cif], check=True)


def first_model(lines, model):
    out, inside = [], False
    for line in lines:
        if line.startswith("MODEL"):
            inside = int(line[10:14]) == model
        if inside:
            out.append(line)
        if inside and line.startswith("ENDMDL"):
            break
    return out


# Hemoglobin: two chains, the heme of chain A between them (columns 73-80
# of this old entry hold sequence numbers that gemmi refuses; they are cut).
src = [l[:72].rstrip().ljust(72) if len(l) > 72 else l for l in lines_of(EMBOSS + "/structure/2hhb.ent")]
out, ter = [], {}
for l in src:
    if l.startswith("TER"):
        ter[l[21]] = l
for c in "AB":
    out += [l for l in src if l.startswith("ATOM  ") and chain(l) == c and number(l) <= 3]
    out.append(ter[c])
    if c == "A":
        out += [l for l in src if l.startswith("HETATM") and l[17:20] == "HEM" and chain(l) == "A"]
write("hemoglobin_2hhb.pdb", out, "2HHB chains A and B, residues 1-3, heme of chain A")

# Ubiquitin NMR ensemble: two models of residues 1-3.
src = lines_of(FREESASA + "/1d3z.pdb")
out = []
for m in (1, 2):
    model = first_model(src, m)
    out.append(model[0])
    out += [l for l in model if is_atom(l) and number(l) <= 3]
    out += [l for l in model if l.startswith("TER") or l.startswith("ENDMDL")]
write("ubiquitin_nmr_1d3z.pdb", out, "1D3Z models 1 and 2, residues 1-3")

# Fab fragment: light chain first, heavy chain with Kabat insertion codes,
# then waters of both chains.
src = lines_of(FREESASA + "/1a0q.pdb")
keep_h = {(51, " "), (52, " "), (52, "A"), (53, " "), (82, " "), (82, "A"), (82, "B"), (82, "C"), (83, " "),
          (97, " "), (100, "B"), (101, " ")}
out = [l for l in src if l.startswith("ATOM  ") and chain(l) == "L" and number(l) <= 3]
out += [l for l in src if l.startswith("TER") and l[21] == "L"]
out += [l for l in src if l.startswith("ATOM  ") and chain(l) == "H" and (number(l), l[26]) in keep_h]
out += [l for l in src if l.startswith("TER") and l[21] == "H"]
waters = [l for l in src if l.startswith("HETATM") and l[17:20] == "HOH"]
out += [l for l in waters if chain(l) == "L"][:2] + [l for l in waters if chain(l) == "H"][:2]
write("fab_1a0q.pdb", out, "1A0Q light chain residues 1-3, heavy chain around insertions, waters")

# Lac repressor headpiece on DNA: the two DNA strands come first.
src = lines_of(BIOPYTHON + "/1LCD.pdb.gz")
out = []
for m in (1, 2):
    model = first_model(src, m)
    out.append(model[0])
    for c in "BCA":
        out += [l for l in model if is_atom(l) and chain(l) == c and number(l) <= (2 if c != "A" else 4)]
        out += [l for l in model if l.startswith("TER") and l[21] == c]
    out.append("ENDMDL")
write("lac_dna_1lcd.pdb", out, "1LCD models 1 and 2: DNA chains B and C, then protein chain A")

# Selenomethionine as HETATM records between standard residues.
src = lines_of(BIOPYTHON + "/1A8O.pdb.gz")
out = [l for l in src if is_atom(l) and chain(l) == "A" and 183 <= number(l) <= 186]
out.append(next(l for l in src if l.startswith("TER")))
write("mse_1a8o.pdb", out, "1A8O residues 183-186, 185 a selenomethionine")

# Alternate locations of a C-alpha, and a sulfate without a chain name.
src = lines_of(EMBOSS + "/structure/pdb/1fx2.ent")
out = [l for l in src if l.startswith("ATOM  ") and 906 <= number(l) <= 910]
out.append(next(l for l in src if l.startswith("TER")))
out += [l for l in src if l.startswith("HETATM") and l[17:20] == "SO4"][:5]
write("altloc_1fx2.pdb", out, "1FX2 residues 906-910, 908 in two locations, a sulfate")

for name in sorted(os.listdir(HERE)):
    if name.endswith(".pdb"):
        twin(name)


def cut_archive_cif(source, name, keep_row):
    """Keeps of an archive mmCIF file its entry, entity and chain categories
    and the atom sites that keep_row(fields by tag) accepts."""
    text = "\n".join(lines_of(source))
    blocks = text.split("\n#")
    out = [blocks[0].split("\n")[0]]
    for block in blocks[1:]:
        lines = [l for l in block.split("\n") if l.strip()]
        tags = [l.split()[0] for l in lines if l.startswith("_")]
        if not tags:
            continue
        category = tags[0].split(".")[0]
        if category in ("_entry", "_entity", "_entity_poly", "_struct_asym"):
            out.append("#\n" + "\n".join(lines))
        elif category == "_atom_site":
            rows = [l for l in lines if not l.startswith("_") and l != "loop_"]
            kept = [r for r in rows if keep_row(dict(zip(tags, r.split())))]
            out.append("#\nloop_\n" + "\n".join(l for l in lines if l.startswith("_")) + "\n" + "\n".join(kept))
    with open(os.path.join(HERE, name), "w") as f:
        f.write("\n".join(out) + "\n#\n")


# The archive's own mmCIF of 1LCD: DNA strands first, three models.
cut_archive_cif(BIOPYTHON + "/1LCD.cif.gz", "lac_dna_1lcd_archive.cif",
                lambda r: int(r["_atom_site.pdbx_PDB_model_num"]) <= 2 and
                int(r["_atom_site.auth_seq_id"]) <= (4 if r["_atom_site.auth_asym_id"] == "A" else 2))

# The archive's mmCIF of 4ZHL: chymotrypsin numbering with insertion codes
# (chain U), a peptide (chain P), waters.
cut_archive_cif(BIOPYTHON + "/4ZHL.cif.gz", "insertions_4zhl_archive.cif",
                lambda r: (r["_atom_site.auth_asym_id"] == "U" and int(r["_atom_site.auth_seq_id"]) in (36, 37, 38, 60, 61))
                or (r["_atom_site.auth_asym_id"] == "P" and int(r["_atom_site.auth_seq_id"]) <= 3)
                or (r["_atom_site.label_comp_id"] == "HOH" and r["_atom_site.auth_asym_id"] == "U"
                    and int(r["_atom_site.auth_seq_id"]) % 10 == 1))


# mmCIF twins of the bundled examples, gzip-compressed. gemmi refuses the
# sequence numbers in columns 73-80 of 1hpv.pdb, so it reads them cut.
EXAMPLES = os.path.join(HERE, "../../../examples")
TWINS = os.path.join(HERE, "../twins")
os.makedirs(TWINS, exist_ok=True)
for name in sorted(os.listdir(EXAMPLES)):
    stem = name[: -len(".pdb")]
    cut = os.path.join(TWINS, stem + ".pdb")
    with open(cut, "w") as f:
        f.write("".join(l[:72].rstrip() + "\n" for l in open(os.path.join(EXAMPLES, name))))
    cif = os.path.join(TWINS, stem + ".cif")
    subprocess.run(["gemmi", "convert", "--to=mmcif", cut, cif], check=True)
    os.remove(cut)
    text = open(cif).read()
    with gzip.GzipFile(cif + ".gz", "wb", mtime=0) as f:
        f.write(text.encode())
    os.remove(cif)
