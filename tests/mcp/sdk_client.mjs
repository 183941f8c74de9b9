// Drives `trevok mcp` with the official TypeScript MCP client: connect, list the tools (the
// client checks the answers against its own protocol schemas), call get_requirement with
// bad and good arguments, and close. Usage: node sdk_client.mjs <trevok> [args...]
// NODE_PATH or a node_modules above must hold @modelcontextprotocol/sdk.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [bin, ...args] = process.argv.slice(2);
const fail = (msg) => {
  console.error("FAIL: " + msg);
  process.exit(1);
};

const transport = new StdioClientTransport({ command: bin, args: ["mcp", ...args], env: process.env, stderr: "pipe" });
let stderr = "";
transport.stderr?.on("data", (d) => (stderr += d));
const client = new Client({ name: "sdk-check", version: "1.0.0" });
await client.connect(transport);

const info = client.getServerVersion();
if (info?.name !== "trevok" || info?.title !== "Trevok") fail("server info " + JSON.stringify(info));
const caps = client.getServerCapabilities();
if (JSON.stringify(caps) !== '{"tools":{"listChanged":true}}') fail("capabilities " + JSON.stringify(caps));
if (!client.getInstructions()?.startsWith("Trevok")) fail("instructions");

const { tools } = await client.listTools();
const names = tools.map((t) => t.name);
if (!names.includes("get_requirement")) fail("tools " + names.join(","));

const bad = await client.callTool({ name: "get_requirement", arguments: { ref: 5 } });
if (!bad.isError || !bad.content[0].text.startsWith('validating "arguments": ')) fail("bad call " + JSON.stringify(bad));

const call = await client.callTool({ name: "get_requirement", arguments: { ref: "FR-1" } });
console.log(JSON.stringify({ tools: names, protocol: transport._process ? "stdio" : "", call }));

let unknown;
try {
  await client.callTool({ name: "no_such_tool", arguments: {} });
} catch (e) {
  unknown = e;
}
if (!unknown || unknown.code !== -32602) fail("unknown tool " + String(unknown));

await client.close();
if (stderr !== "") fail("stderr: " + stderr);
console.log("ok");
