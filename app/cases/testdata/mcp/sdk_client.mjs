// The official SDK's MCP client against the application's local MCP server, for its end-to-end test.
//   node sdk_client.mjs <sse|http> <server address> <bearer token> <session id>
// Connects, lists the tools, calls "js" and "searchWorkspace", and prints one JSON object with what it saw:
// {"server", "tools", "js", "search"}. Any failure ends the process with a non-zero status and the error on stderr.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { SSEClientTransport } from '@modelcontextprotocol/sdk/client/sse.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [kind, address, token, sessionId] = process.argv.slice(2);
const requestInit = { headers: { Authorization: `Bearer ${token}`, 'X-SESSION-ID': sessionId } };
const url = new URL(address);
const transport =
  kind === 'sse' ? new SSEClientTransport(url, { requestInit }) : new StreamableHTTPClientTransport(url, { requestInit });

const client = new Client({ name: 'local-mcp-test-client', version: '1.0.0' });
try {
  await client.connect(transport);
  const server = client.getServerVersion();
  const { tools } = await client.listTools();
  const js = await client.callTool({ name: 'js', arguments: { code: 'return 2 + 2' } });
  const search = await client.callTool({ name: 'searchWorkspace', arguments: { query: 'lease' } });
  process.stdout.write(JSON.stringify({ server, tools: tools.map((tool) => tool.name), js, search }) + '\n');
  await client.close();
  process.exit(0);
} catch (error) {
  process.stderr.write(`${error?.stack ?? error}\n`);
  process.exit(1);
}
