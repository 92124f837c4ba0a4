"""The search page in headless Chromium against the real qelWeb and qelSrv."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_fixture  # noqa: E402

web_fixture.enter_private_network()

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support import expected_conditions as EC  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

ENV = os.environ
EXAMPLES = ENV["QEL_EXAMPLES"]
ARTEFACTS = ENV.get("QEL_ARTEFACTS", tempfile.gettempdir())
os.makedirs(ARTEFACTS, exist_ok=True)


def setUpModule():
    global work, daemon, web, browser, profile
    work = tempfile.mkdtemp(prefix="qel-web-browser-")
    srv = os.path.join(work, "srv")
    web_fixture.build_database(ENV["QEL_MKDB"], srv, [EXAMPLES])
    daemon = web_fixture.Daemon(ENV["QEL_SRV"], srv, ENV["QEL_KERNEL"])
    web = web_fixture.WebServer(ENV["QEL_WEB"], os.path.join(srv, "qel-sw.db.names"),
                                "--daemon-port", str(daemon.port))
    profile = tempfile.mkdtemp(prefix="qel-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--window-size=1400,1300", "--user-data-dir=" + profile):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    browser = webdriver.Chrome(service=service, options=options)
    browser.set_page_load_timeout(60)


def tearDownModule():
    browser.quit()
    web.stop()
    daemon.stop()
    shutil.rmtree(work, ignore_errors=True)
    shutil.rmtree(profile, ignore_errors=True)


def wait(seconds=60):
    return WebDriverWait(browser, seconds)


def upload(path):
    browser.get(web.url + "/")
    wait().until(EC.presence_of_element_located((By.ID, "file-input")))
    browser.find_element(By.ID, "file-input").send_keys(path)
    browser.find_element(By.ID, "search-button").click()


def column(index):
    rows = browser.find_elements(By.CSS_SELECTOR, "#hits-table tbody tr")
    return [row.find_elements(By.TAG_NAME, "td")[index].text for row in rows]


class SearchPage(unittest.TestCase):
    def test_upload_sort_and_view_in_3d(self):
        upload(os.path.join(EXAMPLES, "bpti.pdb"))
        wait().until(EC.visibility_of_element_located((By.ID, "results")))
        wait().until(lambda b: len(b.find_elements(By.CSS_SELECTOR, "#hits-table tbody tr")) == 6)
        self.assertEqual(column(2)[0], "bpti.pdb")
        self.assertEqual(column(6)[0], "1")
        self.assertTrue(browser.find_element(By.ID, "error").get_attribute("hidden"))
        self.assertIn("bpti", browser.find_element(By.ID, "health").text + browser.find_element(By.ID, "query-name").text)

        # Sorting by length, longest first, then shortest first.
        header = browser.find_element(By.CSS_SELECTOR, "th[data-key=length]")
        header.click()
        lengths = [int(x) for x in column(4)]
        self.assertEqual(lengths, sorted(lengths, reverse=True))
        self.assertEqual(header.get_attribute("aria-sort"), "descending")
        header.click()
        lengths = [int(x) for x in column(4)]
        self.assertEqual(lengths, sorted(lengths))
        browser.find_element(By.CSS_SELECTOR, "th[data-key=file]").click()
        names = column(2)
        self.assertEqual(names, sorted(names, key=str.lower))

        # Filtering by name.
        browser.find_element(By.ID, "filter").send_keys("1sp")
        self.assertEqual(sorted(column(2)), ["1sp1.pdb", "1sp2.pdb"])
        browser.find_element(By.ID, "filter").clear()
        browser.find_element(By.ID, "filter").send_keys(" ")
        self.assertEqual(len(column(2)), 6)

        # The plot marks every hit over the raw scores' histogram and the fitted background's line.
        self.assertEqual(len(browser.find_elements(By.CSS_SELECTOR, "#plot svg .hit-mark")), 6)
        self.assertEqual(len(browser.find_elements(By.CSS_SELECTOR, "#plot svg polyline.background-curve")), 1)
        self.assertIn("line: background (fallback)",
                      browser.find_element(By.CSS_SELECTOR, "#plot svg .plot-label").text)

        # E-values: one for every hit, the query's own entry the smallest; sorting by them, smallest first.
        def evalues():
            return [float(x) for x in column(13)]
        browser.find_element(By.CSS_SELECTOR, "th[data-key=rank]").click()
        self.assertEqual(len(evalues()), 6)
        self.assertEqual(evalues()[0], min(evalues()))
        browser.find_element(By.CSS_SELECTOR, "th[data-key=evalue]").click()
        self.assertEqual(evalues(), sorted(evalues()))
        self.assertEqual(column(2)[0], "bpti.pdb")
        self.assertFalse(browser.find_element(By.CSS_SELECTOR, "th[data-key=prob]").is_displayed())

        # 3D view of the query onto the top hit (itself): every residue paired.
        browser.find_element(By.CSS_SELECTOR, "th[data-key=rank]").click()
        browser.find_elements(By.CSS_SELECTOR, "#hits-table tbody tr button.view-3d")[0].click()
        wait().until(lambda b: "residue pairs" in b.find_element(By.ID, "view-caption").text)
        caption = browser.find_element(By.ID, "view-caption").text
        self.assertIn("58 residue pairs", caption)
        canvas = browser.find_element(By.CSS_SELECTOR, "#viewer canvas")
        self.assertGreater(canvas.size["width"], 100)
        # A hit other than itself superposes too.
        browser.find_elements(By.CSS_SELECTOR, "#hits-table tbody tr button.view-3d")[1].click()
        wait().until(lambda b: "#2" in b.find_element(By.ID, "view-title").text and
                     "residue pairs" in b.find_element(By.ID, "view-caption").text)
        self.assertTrue(browser.find_element(By.ID, "error").get_attribute("hidden"))
        # WebGL works (software rendering is fine) and the viewer drew
        # something: its picture holds both chains' colours.
        self.assertTrue(browser.execute_script(
            "return !!document.createElement('canvas').getContext('webgl');"))
        coloured = browser.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const image = new Image();
            image.onload = () => {
              const c = document.createElement('canvas');
              c.width = image.width; c.height = image.height;
              const g = c.getContext('2d');
              g.drawImage(image, 0, 0);
              const px = g.getImageData(0, 0, c.width, c.height).data;
              let blue = 0, orange = 0;
              for (let i = 0; i < px.length; i += 4) {
                if (px[i + 2] > px[i] + 60) blue++;
                if (px[i] > px[i + 2] + 60) orange++;
              }
              done([blue, orange]);
            };
            image.onerror = () => done([-1, -1]);
            image.src = state.viewer.pngURI();""")
        self.assertGreater(coloured[0], 200, coloured)
        self.assertGreater(coloured[1], 200, coloured)
        self.assertTrue(browser.find_element(By.ID, "error").get_attribute("hidden"))
        browser.save_screenshot(os.path.join(ARTEFACTS, "web-result-page.png"))

    def test_a_non_structure_file_shows_the_error(self):
        path = os.path.join(work, "notes.txt")
        with open(path, "w") as f:
            f.write("these are not coordinates\n")
        upload(path)
        box = wait().until(EC.visibility_of_element_located((By.ID, "error")))
        self.assertIn("HTTP 400", box.text)
        self.assertIn("no C-alpha atoms", box.text)
        self.assertIn("notes.txt", box.text)
        self.assertFalse(browser.find_element(By.ID, "results").is_displayed())

    def test_a_dropped_file_is_searched_aligned_and_viewed_as_the_server_superposed_it(self):
        browser.get(web.url + "/")
        wait().until(EC.presence_of_element_located((By.ID, "drop-zone")))
        with open(os.path.join(EXAMPLES, "1sp2.pdb")) as f:
            text = f.read()
        browser.execute_script("""
            const dt = new DataTransfer();
            dt.items.add(new File([arguments[0]], 'dropped.pdb', {type: 'chemical/x-pdb'}));
            document.getElementById('drop-zone').dispatchEvent(
                new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));""", text)
        self.assertIn("dropped.pdb", browser.find_element(By.ID, "file-name").text)
        browser.find_element(By.ID, "align").click()
        browser.find_element(By.ID, "refine").click()
        browser.find_element(By.ID, "search-button").click()
        wait().until(EC.visibility_of_element_located((By.ID, "results")))
        wait().until(lambda b: column(2)[:1] == ["1sp2.pdb"])
        self.assertEqual(browser.find_element(By.ID, "query-name").text, "dropped.pdb")
        self.assertTrue(browser.find_element(By.ID, "notices").get_attribute("hidden"))
        # The alignment columns, as the API gives them for the same search.
        status, api = web_fixture.search(web.url, text.encode(), "dropped.pdb", hits=10, align=1, refine=1)
        self.assertEqual(status, 200, api)
        self.assertTrue(browser.find_element(By.CSS_SELECTOR, "th[data-key=tm_query]").is_displayed())
        self.assertEqual(column(7)[0], "31")
        self.assertEqual(column(8)[0], "100")
        second = api["hits"][1]
        self.assertEqual(column(2)[1], second["file"])
        self.assertEqual(float(column(9)[1]), float("%.4g" % second["alignment"]["rmsd"]))
        self.assertTrue(browser.find_element(By.CSS_SELECTOR, "th[data-key=refined_tm]").is_displayed())
        self.assertEqual(float(column(12)[1]), float("%.4g" % second["refined"]["tm_query"]))
        # The refined hits' E-values and probabilities, as the API gives them.
        self.assertTrue(browser.find_element(By.CSS_SELECTOR, "th[data-key=prob]").is_displayed())
        self.assertEqual(float(column(14)[1]), round(second["refined"]["prob"], 3))
        self.assertGreater(float(column(14)[0]), 0.99)
        self.assertAlmostEqual(float(column(13)[1]), second["refined"]["evalue"],
                               delta=0.06 * second["refined"]["evalue"])
        # Sorting by the TM-score of the hit, best first.
        browser.find_element(By.CSS_SELECTOR, "th[data-key=tm_target]").click()
        tms = [float(x) for x in column(11)]
        self.assertEqual(tms, sorted(tms, reverse=True))
        browser.find_element(By.CSS_SELECTOR, "th[data-key=rank]").click()

        # The 3D view of the second hit uses the server's superposition and pairs.
        browser.find_elements(By.CSS_SELECTOR, "#hits-table tbody tr button.view-3d")[1].click()
        wait().until(lambda b: "aligned by the server" in b.find_element(By.ID, "view-caption").text)
        a = second["alignment"]
        self.assertIn("%d residue pairs aligned by the server (-sw2" % a["aligned_length"],
                      browser.find_element(By.ID, "view-caption").text)
        atoms = browser.execute_script("""
            const v = state.viewer;
            const pick = (m) => v.getModel(m).selectedAtoms({}).map(
                (a) => [a.resi, a.x, a.y, a.z, !!(a.style && a.style.sphere)]);
            return [pick(0), pick(1)];""")
        hit_atoms, query_atoms = atoms
        r, t = a["rotation"], a["translation"]
        query_ca = api["query"]["ca"]
        self.assertEqual(len(query_atoms), len(query_ca))
        for (resi, x, y, z, _), p in zip(query_atoms, query_ca):
            moved = [sum(r[k][m] * p[m] for m in range(3)) + t[k] for k in range(3)]
            for got, want in zip((x, y, z), moved):
                self.assertAlmostEqual(got, want, delta=1.5e-3)
        # Aligned residues (and only they) are shown as spheres in both chains.
        self.assertEqual({resi for resi, *_, sphere in query_atoms if sphere}, {i + 1 for i, _ in a["pairs"]})
        self.assertEqual({resi for resi, *_, sphere in hit_atoms if sphere}, {j + 1 for _, j in a["pairs"]})
        self.assertEqual(len(hit_atoms), second["length"])
        self.assertTrue(browser.find_element(By.ID, "error").get_attribute("hidden"))
        browser.save_screenshot(os.path.join(ARTEFACTS, "web-aligned-view.png"))


if __name__ == "__main__":
    unittest.main()
