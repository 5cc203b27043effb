// MCP servers over HTTP built with the official SDK, for the engine's client tests.
//   node http_server.mjs json   answers with JSON bodies; stateful (Mcp-Session-Id)
//   node http_server.mjs sse    answers with event streams; progress notifications precede the result
//   node http_server.mjs error  answers tool calls with a JSON-RPC error
// Listens on 127.0.0.1 at a free port and prints "PORT <n>" once ready.
import http from 'node:http';
import { randomUUID } from 'node:crypto';
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import {
  CallToolRequestSchema,
  ErrorCode,
  ListToolsRequestSchema,
  McpError,
} from '@modelcontextprotocol/sdk/types.js';
import { z } from 'zod';

const mode = process.argv[2] ?? 'json';

function text(value) {
  return { content: [{ type: 'text', text: value }] };
}

function buildToolServer() {
  const server = new McpServer(
    { name: `${mode}-peer`, version: '1.2.3' },
    { instructions: `Tools of the ${mode} peer.` },
  );
  server.registerTool(
    'echo',
    { title: 'Echo', description: 'Repeats the text', inputSchema: { text: z.string() } },
    async ({ text: value }) => text(value),
  );
  server.registerTool(
    'headers',
    { description: 'Reports the X- request headers it received' },
    async (extra) => {
      const headers = extra.requestInfo?.headers ?? {};
      const seen = {};
      for (const name of ['x-session-id', 'x-conversation-id', 'x-tool-call-id', 'authorization']) {
        if (headers[name] !== undefined) seen[name] = headers[name];
      }
      return text(JSON.stringify(seen));
    },
  );
  server.registerTool(
    'refuse',
    { description: 'Always reports a failed result' },
    async () => ({ content: [{ type: 'text', text: 'not allowed' }], isError: true }),
  );
  server.registerTool(
    'count__to',
    { description: 'Counts with progress', inputSchema: { n: z.number().int() } },
    async ({ n }, extra) => {
      for (let i = 1; i <= n; i++) {
        await extra.sendNotification({
          method: 'notifications/progress',
          params: { progressToken: 'count', progress: i, total: n, message: `step ${i}` },
        });
      }
      return text(`counted to ${n}`);
    },
  );
  return server;
}

function buildErrorServer() {
  const server = new Server({ name: 'error-peer', version: '0.0.1' }, { capabilities: { tools: {} } });
  server.setRequestHandler(ListToolsRequestSchema, async () => ({
    tools: [{ name: 'broken', description: 'Never works', inputSchema: { type: 'object', properties: {} } }],
  }));
  server.setRequestHandler(CallToolRequestSchema, async () => {
    throw new McpError(ErrorCode.InternalError, 'backend unavailable');
  });
  return server;
}

const sessions = new Map();

async function newSessionTransport() {
  const transport = new StreamableHTTPServerTransport({
    sessionIdGenerator: () => randomUUID(),
    enableJsonResponse: mode !== 'sse',
    onsessioninitialized: (id) => sessions.set(id, transport),
  });
  transport.onclose = () => {
    if (transport.sessionId) sessions.delete(transport.sessionId);
  };
  const server = mode === 'error' ? buildErrorServer() : buildToolServer();
  await server.connect(transport);
  return transport;
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

const httpServer = http.createServer(async (req, res) => {
  try {
    const raw = await readBody(req);
    const body = raw.length > 0 ? JSON.parse(raw) : undefined;
    const sessionId = req.headers['mcp-session-id'];
    let transport = sessionId ? sessions.get(sessionId) : undefined;
    if (!transport) {
      if (sessionId || body?.method !== 'initialize') {
        // What a stateful server answers to a request outside any session.
        res.writeHead(400, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ jsonrpc: '2.0', error: { code: -32000, message: 'No valid session' }, id: null }));
        return;
      }
      transport = await newSessionTransport();
    }
    await transport.handleRequest(req, res, body);
  } catch (e) {
    res.writeHead(500, { 'Content-Type': 'text/plain' });
    res.end(String(e));
  }
});

httpServer.listen(0, '127.0.0.1', () => {
  process.stdout.write(`PORT ${httpServer.address().port}\n`);
});
