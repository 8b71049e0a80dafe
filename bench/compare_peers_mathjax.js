// MathJax in node typesetting formulas one after another, TeX to an SVG
// string, in one process warmed on other formulas first: the peer of
// compare_peers.py's new formulas. Prints one JSON object.
//
//     node bench/compare_peers_mathjax.js MATHJAX_PREFIX FORMULAS_FILE
//
// MATHJAX_PREFIX is the npm prefix that mathjax-full was installed into;
// FORMULAS_FILE holds one formula a line, without its dollar signs.
'use strict';
const fs = require('fs');
const path = require('path');

// Formulas of the same kinds as the timed ones, none of them among those.
const WARM_FORMULAS = 50;

const [prefix, formulasFile] = process.argv.slice(2);
const load = (module) => require(path.join(prefix, 'node_modules', 'mathjax-full', 'js', module));
const {mathjax} = load('mathjax.js');
const {TeX} = load('input/tex.js');
const {SVG} = load('output/svg.js');
const {liteAdaptor} = load('adaptors/liteAdaptor.js');
const {RegisterHTMLHandler} = load('handlers/html.js');
load('input/tex/base/BaseConfiguration.js');
load('input/tex/ams/AmsConfiguration.js');

const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);
const doc = mathjax.document('', {InputJax: new TeX({packages: ['base', 'ams']}), OutputJax: new SVG()});
const typeset = (tex) => adaptor.outerHTML(doc.convert(tex, {display: false}));

const formulas = fs.readFileSync(formulasFile, 'utf8').split('\n').filter((line) => line.length > 0);
for (let i = 0; i < WARM_FORMULAS; ++i) typeset(`\\frac{w_{${i}}}{z-${i}} + \\sqrt{${i}}`);
let bytes = 0;
const start = process.hrtime.bigint();
for (const formula of formulas) bytes += typeset(formula).length;
const elapsed = Number(process.hrtime.bigint() - start) / 1e6;
console.log(JSON.stringify({
  formulas: formulas.length,
  total_ms: elapsed,
  svg_bytes: bytes,
  peak_rss_kib: process.resourceUsage().maxRSS,
}));
