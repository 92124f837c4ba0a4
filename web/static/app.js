// The search page: upload, hits table, score plot and 3D view.
"use strict";

const state = { file: null, result: null, sortKey: "rank", sortDir: 1, viewer: null, selected: null };
const $ = (id) => document.getElementById(id);

function showError(message) {
  const box = $("error");
  box.textContent = message;
  box.hidden = !message;
}

function showNotices(notices) {
  const list = $("notices");
  list.replaceChildren(...notices.map((n) => Object.assign(document.createElement("li"), { textContent: n })));
  list.hidden = notices.length === 0;
}

// The JSON of a response, or an Error whose message says what went wrong.
async function apiJson(response, what) {
  let body = null;
  try {
    body = await response.json();
  } catch (e) {
    body = null;
  }
  if (!response.ok) {
    const detail = body && body.error ? body.error : response.statusText || "no details";
    throw new Error(`${what} failed (HTTP ${response.status}): ${detail}`);
  }
  if (!body) throw new Error(`${what}: the server's answer is not JSON`);
  return body;
}

async function fetchJson(url, options, what) {
  let response;
  try {
    response = await fetch(url, options);
  } catch (e) {
    throw new Error(`${what}: the server did not answer (${e.message})`);
  }
  return apiJson(response, what);
}

async function checkHealth() {
  const line = $("health");
  try {
    const response = await fetch("/api/health");
    const h = await response.json();
    const db = h.database;
    const daemon = h.daemon.reachable ? "daemon reachable" : `daemon unreachable (${h.daemon.error})`;
    line.textContent = `${db.entries} entries · identity ${db.check} · ${daemon}`;
    line.title = db.message || db.names;
    line.classList.toggle("bad", !response.ok);
  } catch (e) {
    line.textContent = "The server did not answer.";
    line.classList.add("bad");
  }
}

function chooseFile(file) {
  state.file = file || null;
  $("file-name").textContent = file ? `${file.name} (${file.size} bytes)` : "No file chosen";
  $("search-button").disabled = !file;
  showError("");
}

async function runSearch(event) {
  event.preventDefault();
  if (!state.file) return showError("Choose a structure file first.");
  const form = new FormData();
  form.append("file", state.file, state.file.name);
  form.append("chain", $("chain").value.trim());
  form.append("hits", $("hits").value);
  form.append("align", $("align").checked ? "1" : "0");
  form.append("refine", $("refine").checked ? "1" : "0");
  const button = $("search-button");
  button.disabled = true;
  button.textContent = "Searching…";
  showError("");
  const started = performance.now();
  try {
    const result = await fetchJson("/api/search", { method: "POST", body: form }, "Search");
    state.result = result;
    state.selected = null;
    state.sortKey = "rank";
    state.sortDir = 1;
    showNotices(result.notices || []);
    renderResults();
    const ms = performance.now() - started;
    document.body.dataset.renderedMs = ms.toFixed(1);
    $("query-summary").textContent +=
      ` · upload to table ${ms.toFixed(0)} ms (daemon ${result.timing.daemon_ms.toFixed(0)} ms)`;
  } catch (e) {
    showError(e.message);
  } finally {
    button.disabled = !state.file;
    button.textContent = "Search";
  }
}

function formatNumber(x) {
  if (typeof x !== "number") return String(x);
  if (Math.abs(x) >= 1000 || Number.isInteger(x)) return String(x);
  return Math.abs(x) < 5e-4 ? x.toFixed(3) : x.toPrecision(4);
}

// E-values span many decades: two significant digits, small ones in exponent form.
function formatEvalue(x) {
  if (typeof x !== "number") return "–";
  if (x === 0) return "0";
  return x < 0.01 || x >= 1e4 ? x.toExponential(1) : x.toPrecision(2);
}

function renderResults() {
  const r = state.result;
  $("results").hidden = false;
  $("query-name").textContent = r.query.name || "the upload";
  const chain = r.query.chain ? `chain ${r.query.chain}` : "first chain";
  const chains = r.query.chains.length > 1 ? ` (chains ${r.query.chains.join(", ")})` : "";
  $("query-summary").textContent =
    `${r.query.length} residues, ${chain}${chains} · ${r.hits.length} hits of ${r.database.entries} entries`;
  $("filter").value = "";
  renderTable();
  renderPlot();
  resetViewer();
}

const alignKeys = ["aligned_length", "identity_pct", "rmsd", "tm_query", "tm_target"];

// A column's value of a hit: its own field, or one of its alignment's (null without one).
// The E-value is the refined hit's when the search was refined.
function hitValue(hit, key) {
  if (key === "refined_tm") return hit.refined ? hit.refined.tm_query : null;
  if (key === "prob") return hit.refined ? hit.refined.prob : null;
  if (key === "evalue") {
    if (state.result.refine && state.result.refine.requested) return hit.refined ? hit.refined.evalue : null;
    return typeof hit.evalue === "number" ? hit.evalue : null;
  }
  if (!alignKeys.includes(key)) return hit[key];
  return hit.alignment ? hit.alignment[key] : null;
}

function sortedHits() {
  const key = state.sortKey, dir = state.sortDir;
  const hits = state.result.hits.slice();
  const numeric = ["rank", "index", "length", "score", "normalised", "refined_tm", "evalue", "prob", ...alignKeys].includes(key);
  hits.sort((a, b) => {
    const va = hitValue(a, key), vb = hitValue(b, key);
    // Hits without a value stay last whichever the direction.
    if (va === null || vb === null) return (va === null) - (vb === null) || a.rank - b.rank;
    const c = numeric ? va - vb : String(va).localeCompare(String(vb));
    return c * dir || a.rank - b.rank;
  });
  const filter = $("filter").value.trim().toLowerCase();
  return filter ? hits.filter((h) => h.name.toLowerCase().includes(filter)) : hits;
}

function renderTable() {
  const body = $("hits-table").tBodies[0];
  $("hits-table").classList.toggle("no-align", !state.result.hits.some((h) => h.alignment));
  $("hits-table").classList.toggle("no-refine", !state.result.hits.some((h) => h.refined));
  const rows = sortedHits().map((hit) => {
    const tr = document.createElement("tr");
    tr.dataset.index = hit.index;
    if (state.selected === hit.index) tr.classList.add("selected");
    const cells = [
      [hit.rank, true], [hit.index, true], [hit.file, false], [hit.chain || "", false],
      [hit.length, true], [formatNumber(hit.score), true], [formatNumber(hit.normalised), true],
    ];
    for (const [text, num] of cells) {
      const td = document.createElement("td");
      td.textContent = text;
      if (num) td.className = "num";
      tr.appendChild(td);
    }
    for (const key of alignKeys) {
      const td = document.createElement("td");
      const value = hitValue(hit, key);
      td.className = "num align-col";
      td.textContent = value === null ? "–" : formatNumber(value);
      if (!hit.alignment) {
        td.classList.add("unaligned");
        td.title = hit.alignment_error || "no alignment";
      }
      tr.appendChild(td);
    }
    const refined = document.createElement("td");
    refined.className = "num refine-col";
    refined.textContent = hit.refined ? formatNumber(hit.refined.tm_query) : "–";
    if (!hit.refined) {
      refined.classList.add("unaligned");
      refined.title = hit.refined_error || "not refined";
    }
    tr.appendChild(refined);
    const evalue = document.createElement("td");
    evalue.className = "num evalue";
    evalue.textContent = formatEvalue(hitValue(hit, "evalue"));
    tr.appendChild(evalue);
    const prob = document.createElement("td");
    prob.className = "num refine-col";
    prob.textContent = hit.refined && typeof hit.refined.prob === "number" ? hit.refined.prob.toFixed(3) : "–";
    tr.appendChild(prob);
    tr.children[2].title = hit.name;
    const view = document.createElement("td");
    const button = Object.assign(document.createElement("button"), { type: "button", textContent: "3D", className: "small view-3d" });
    button.addEventListener("click", () => openView(hit));
    view.appendChild(button);
    tr.appendChild(view);
    return tr;
  });
  body.replaceChildren(...rows);
  for (const th of $("hits-table").tHead.rows[0].cells) {
    if (!th.dataset.key) continue;
    if (th.dataset.key === state.sortKey) th.setAttribute("aria-sort", state.sortDir > 0 ? "ascending" : "descending");
    else th.removeAttribute("aria-sort");
  }
  $("table-count").textContent = `${rows.length} of ${state.result.hits.length} hits shown`;
}

function sortBy(key) {
  if (state.sortKey === key) state.sortDir = -state.sortDir;
  else {
    state.sortKey = key;
    state.sortDir = ["score", "normalised", "length", "aligned_length", "identity_pct", "tm_query", "tm_target", "refined_tm",
      "prob"].includes(key) ? -1 : 1;
  }
  renderTable();
}

const svgNs = "http://www.w3.org/2000/svg";
function svg(tag, attributes, text) {
  const node = document.createElementNS(svgNs, tag);
  for (const [k, v] of Object.entries(attributes)) node.setAttribute(k, v);
  if (text !== undefined) node.textContent = text;
  return node;
}

// Histogram of every entry's score, the hits marked below it: the raw
// scores with the counts the fitted background expects (the line; bars well
// above it at the right are the query's relatives), or without a background
// the normalised scores.
function renderPlot() {
  const plot = $("plot");
  const b = state.result.background;
  const raw = b && b.histogram && b.histogram.bins.length ? b.histogram : null;
  const d = raw || state.result.distribution;
  if (!d || !d.bins.length) {
    plot.replaceChildren(Object.assign(document.createElement("p"), { className: "placeholder", textContent: "No distribution." }));
    return;
  }
  const w = 420, h = 200, left = 40, right = 10, top = 10, bottom = 44;
  const max = Math.max(...d.bins, ...(raw && raw.expected ? raw.expected : []));
  const span = d.max - d.min || 1;
  const x = (v) => left + ((v - d.min) / span) * (w - left - right);
  const yScale = (c) => (c > 0 ? Math.log10(c + 1) / Math.log10(max + 1) : 0) * (h - top - bottom);
  const root = svg("svg", { viewBox: `0 0 ${w} ${h}`, role: "img", "aria-label": "score distribution" });
  const barWidth = (w - left - right) / d.bins.length;
  d.bins.forEach((c, i) => {
    const bh = yScale(c);
    const bar = svg("rect", { x: left + i * barWidth, y: h - bottom - bh, width: Math.max(1, barWidth - 1), height: bh, fill: "#8fa8c8" });
    bar.appendChild(svg("title", {}, `${c} entries`));
    root.appendChild(bar);
  });
  if (raw && raw.expected) {
    const points = raw.expected.map((c, i) => `${(left + (i + 0.5) * barWidth).toFixed(1)},${(h - bottom - yScale(c)).toFixed(1)}`);
    const curve = svg("polyline", { points: points.join(" "), fill: "none", stroke: "#2a6b2a", "stroke-width": 2, class: "background-curve" });
    curve.appendChild(svg("title", {}, `fitted background (${b.source}): expected entries per bin`));
    root.appendChild(curve);
  }
  const value = (hit) => (raw ? hit.score : hit.normalised);
  for (const hit of state.result.hits) {
    const mx = x(value(hit));
    const mark = svg("line", { x1: mx, x2: mx, y1: h - bottom + 2, y2: h - bottom + 12, stroke: "#d0452f", "stroke-width": 2, class: "hit-mark" });
    mark.appendChild(svg("title", {}, `#${hit.rank} ${hit.file}: ${formatNumber(value(hit))}, E-value ${formatEvalue(hit.evalue)}`));
    root.appendChild(mark);
  }
  const count = raw ? raw.bins.reduce((a, c) => a + c, 0) : d.count;
  const label = raw
    ? `raw score, ${count} entries (log); line: background (${b.source})`
    : `normalised score of ${count} entries (log count); hits in red`;
  root.appendChild(svg("line", { x1: left, x2: w - right, y1: h - bottom, y2: h - bottom, stroke: "#333" }));
  root.appendChild(svg("text", { x: left, y: h - 16, "font-size": 11 }, formatNumber(d.min)));
  root.appendChild(svg("text", { x: w - right, y: h - 16, "font-size": 11, "text-anchor": "end" }, formatNumber(d.max)));
  root.appendChild(svg("text", { x: (w + left) / 2, y: h - 3, "font-size": 11, "text-anchor": "middle", class: "plot-label" }, label));
  root.appendChild(svg("text", { x: 4, y: top + 10, "font-size": 11 }, String(Math.round(max))));
  plot.replaceChildren(root);
}

function resetViewer() {
  if (state.viewer) state.viewer.clear();
  $("view-title").textContent = "";
  $("view-caption").textContent = "";
}

const threeLetter = {
  A: "ALA", R: "ARG", N: "ASN", D: "ASP", C: "CYS", Q: "GLN", E: "GLU", G: "GLY", H: "HIS", I: "ILE",
  L: "LEU", K: "LYS", M: "MET", F: "PHE", P: "PRO", S: "SER", T: "THR", W: "TRP", Y: "TYR", V: "VAL",
};

// PDB text of a C-alpha trace, residues numbered from 1.
function tracePdb(points, residues, chain) {
  const f = (v) => v.toFixed(3).padStart(8);
  return points.map((p, i) => {
    const name = threeLetter[residues[i]] || "UNK";
    return `ATOM  ${String(i + 1).padStart(5)}  CA  ${name} ${chain}${String(i + 1).padStart(4)}    ${f(p[0])}${f(p[1])}${f(p[2])}  1.00  0.00           C`;
  }).join("\n") + "\nTER\n";
}

// The server's superposition of the query onto the hit and its aligned pairs.
function serverFit(a) {
  const m = { r: a.rotation, t: a.translation };
  return { aligned: a.pairs, apply: (p) => Superpose.apply(m, p) };
}

async function openView(hit) {
  state.selected = hit.index;
  renderTable();
  $("view-title").textContent = `of the query onto #${hit.rank} ${hit.file}`;
  const caption = $("view-caption");
  caption.textContent = "Loading the hit's chain…";
  try {
    const entry = await fetchJson(`/api/entries/${hit.index}/chain`, {}, `Reading entry ${hit.index}`);
    if (typeof $3Dmol === "undefined") throw new Error("the 3D viewer library (3Dmol.js) did not load");
    const query = state.result.query;
    // The server's superposition and aligned pairs when it aligned (or only
    // refined) the hit, else a gapless superposition found in the page.
    const a = hit.alignment && hit.alignment.rotation ? hit.alignment
      : hit.refined && hit.refined.rotation ? hit.refined : null;
    const fit = a ? serverFit(a) : Superpose.superpose(query.ca, entry.ca, null);
    if (!fit) throw new Error("the chains are too short to superpose");
    const moved = query.ca.map((p) => fit.apply(p));
    state.view = { index: hit.index, moved, aligned: fit.aligned, server: !!a };
    const element = $("viewer");
    if (!state.viewer) {
      element.replaceChildren();
      state.viewer = $3Dmol.createViewer(element, { backgroundColor: "white" });
    }
    const v = state.viewer;
    v.clear();
    v.addModel(tracePdb(entry.ca, entry.residues, "B"), "pdb");
    v.addModel(tracePdb(moved, query.residues, "A"), "pdb");
    v.setStyle({ model: 0 }, { cartoon: { style: "trace", color: "#2a5db0", thickness: 0.4 } });
    v.setStyle({ model: 1 }, { cartoon: { style: "trace", color: "#e07b24", thickness: 0.6 } });
    const hitAligned = fit.aligned.map(([, j]) => j + 1);
    const queryAligned = fit.aligned.map(([i]) => i + 1);
    if (hitAligned.length) {
      v.addStyle({ model: 0, resi: hitAligned }, { sphere: { radius: 0.6, color: "#1d3f80" } });
      v.addStyle({ model: 1, resi: queryAligned }, { sphere: { radius: 0.8, color: "#b4530f" } });
    }
    v.zoomTo();
    v.render();
    if (a && a === hit.refined) {
      caption.textContent =
        `Query (orange) onto ${hit.file} (blue): ${a.pairs.length} residue pairs of the refined alignment ` +
        `(spheres; ${a.aligned_length} within 5 Å, RMSD ${formatNumber(a.rmsd)} Å), refined TM-score ` +
        `${formatNumber(a.tm_query)} by the query, ${formatNumber(a.tm_target)} by the hit.`;
    } else if (a) {
      caption.textContent =
        `Query (orange) onto ${hit.file} (blue): ${a.aligned_length} residue pairs aligned by the server ` +
        `(${a.method}; spheres), RMSD ${formatNumber(a.rmsd)} Å, TM-score ${formatNumber(a.tm_query)} by the query, ` +
        `${formatNumber(a.tm_target)} by the hit.`;
    } else {
      const why = hit.alignment_error ? ` (no server alignment: ${hit.alignment_error})` : "";
      caption.textContent =
        `Query (orange) onto ${hit.file} (blue): ${fit.aligned.length} residue pairs within 5 Å (spheres), ` +
        `RMSD ${fit.rmsd.toFixed(2)} Å; gapless pairing at offset ${fit.offset}, computed in the page${why}.`;
    }
  } catch (e) {
    caption.textContent = "";
    showError(`3D view: ${e.message}`);
  }
}

function setUp() {
  const zone = $("drop-zone");
  $("file-input").addEventListener("change", (e) => chooseFile(e.target.files[0]));
  for (const name of ["dragenter", "dragover"]) {
    zone.addEventListener(name, (e) => { e.preventDefault(); zone.classList.add("over"); });
  }
  for (const name of ["dragleave", "drop"]) zone.addEventListener(name, () => zone.classList.remove("over"));
  zone.addEventListener("drop", (e) => {
    e.preventDefault();
    if (e.dataTransfer.files.length) chooseFile(e.dataTransfer.files[0]);
  });
  $("search-form").addEventListener("submit", runSearch);
  $("filter").addEventListener("input", () => state.result && renderTable());
  for (const th of $("hits-table").tHead.rows[0].cells) {
    if (th.dataset.key) th.addEventListener("click", () => state.result && sortBy(th.dataset.key));
  }
  checkHealth();
}

setUp();
