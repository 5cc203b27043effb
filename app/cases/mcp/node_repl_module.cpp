/*
 * Holds, as one string constant, the script that runs inside the Node child. A line of standard
 * input is parsed and passed to runRequest, which compiles the code, runs it with a console that
 * collects output, and writes one JSON line back. State the code leaves on globalThis lives as
 * long as the process, while logs, images and response metadata are made afresh for each request.
 * Blank lines, broken JSON and values that are not objects get no reply.
 */
#include "cases/mcp/node_repl_module.h"

namespace dorvane {

// Requests are not queued: a line that arrives while earlier code still awaits starts at once, so
// replies may come out of order and are matched by id. The id stays the first key because the
// reader looks for it only at the start of an overlong line. Printed output comes before the
// value: logging hi and returning 3 gives hi, a line break, then => 3. Where both metadata sources
// set a key, setResponseMeta wins. The script must not contain the raw string's closing delimiter.
const char kNodeReplModuleSource[] = R"JS(import { createInterface } from 'node:readline';
import { inspect } from 'node:util';

const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function captureLine(args) {
  return args.map((value) => (typeof value === 'string' ? value : inspect(value))).join(' ');
}

function normalizeImage(image) {
  if (Buffer.isBuffer(image)) return { data: image.toString('base64'), mimeType: 'image/png' };
  if (typeof image === 'string') {
    const match = /^data:([^;,]+);base64,([\s\S]+)$/.exec(image);
    return match ? { mimeType: match[1], data: match[2] } : null;
  }
  if (isPlainObject(image) && typeof image.data === 'string' && image.data.trim() !== '') {
    const mimeType =
      typeof image.mimeType === 'string' && image.mimeType.trim() !== '' ? image.mimeType.trim() : 'image/png';
    return { data: image.data.trim(), mimeType };
  }
  return null;
}

async function runRequest(request) {
  const logs = [];
  const images = [];
  const responseMeta = {};
  const capture = (...args) => {
    logs.push(captureLine(args));
  };
  const replConsole = { log: capture, error: capture, warn: capture, info: capture };
  const nodeRepl = {
    requestMeta: Object.freeze({ toolName: 'node_repl' }),
    write: capture,
    setResponseMeta(meta) {
      if (!isPlainObject(meta)) throw new TypeError('setResponseMeta expects an object.');
      Object.assign(responseMeta, meta);
    },
    emitImage(image) {
      const normalized = normalizeImage(image);
      if (!normalized) throw new TypeError('emitImage expects a data URL, Buffer, or { data, mimeType }.');
      images.push(normalized);
    },
    async createElicitation() {
      throw new Error('nodeRepl.createElicitation is not supported by Zandrel yet.');
    },
  };
  globalThis.nodeRepl = nodeRepl;
  delete globalThis.__zandrelRuntimeDisplayMeta;

  let ok = true;
  let value;
  let failure;
  try {
    const body = new AsyncFunction('console', 'nodeRepl', String(request.code ?? ''));
    value = await body(replConsole, nodeRepl);
  } catch (error) {
    ok = false;
    failure = error;
  }

  const displayMeta = globalThis.__zandrelRuntimeDisplayMeta;
  const meta = isPlainObject(displayMeta) ? Object.assign({}, displayMeta, responseMeta) : responseMeta;
  delete globalThis.__zandrelRuntimeDisplayMeta;

  let text;
  if (ok) {
    text = logs.join('\n');
    if (value !== undefined) text += (text === '' ? '' : '\n') + '=> ' + inspect(value, { depth: 4 });
  } else {
    const described = failure !== null && typeof failure === 'object' && failure.stack ? failure.stack : String(failure);
    text = [...logs, described].join('\n');
  }
  process.stdout.write(JSON.stringify({ id: request.id, ok, text, images, meta }) + '\n');
}

const input = createInterface({ input: process.stdin, crlfDelay: Infinity });
input.on('line', (line) => {
  const trimmed = line.trim();
  if (trimmed === '') return;
  let request;
  try {
    request = JSON.parse(trimmed);
  } catch {
    return;
  }
  if (!isPlainObject(request)) return;
  runRequest(request).catch((error) => {
    process.stdout.write(JSON.stringify({ id: request.id, ok: false, text: String(error), images: [], meta: {} }) + '\n');
  });
});
)JS";

}  // namespace dorvane
