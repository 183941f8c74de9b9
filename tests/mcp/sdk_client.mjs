// Drives `trevok mcp` with the official TypeScript MCP client against the fake server
// holding the demo product: connect, list the tools, compile every input and output schema
// with the client's own validator, call every read tool and a sample of write tools (the
// client checks each structured result against the tool's output schema), check the error
// results and that refused arguments send no request, read-only mode, and that the server
// exits with 0 when the client closes its standard input.
//
// Usage: node sdk_client.mjs <trevok>; the environment holds TREVOK_SERVER, TREVOK_PRODUCT,
// TREVOK_TOKEN (an owner's) and FAKE_LOG, the fake server's request log.
import { readFileSync } from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { AjvJsonSchemaValidator } from "@modelcontextprotocol/sdk/validation/ajv";

const bin = process.argv[2];
let failures = 0;
let checks = 0;
const check = (ok, what) => {
  checks++;
  if (!ok) {
    failures++;
    console.error("FAIL: " + what);
  }
};

const READ = [
  "get_context", "list_requirements", "get_requirement", "list_constraints", "get_constraint", "get_structure",
  "export_specification", "get_capability", "list_defects", "get_defect", "list_test_cases", "get_test_case",
  "campaign_status", "list_documents", "get_document", "document_revisions", "document_diff",
];
const WRITE = [
  "set_requirement_status", "create_backlog_item", "update_backlog_item", "create_defect", "set_defect_status",
  "set_archived", "add_comment", "create_component", "update_component", "create_capability", "update_capability",
  "link_capability", "unlink_capability", "link_test_case", "unlink_test_case", "sync_test_cases", "create_constraint",
  "update_constraint", "create_document", "update_document", "link_document", "unlink_document", "restore_document",
];

const requestCount = () => readFileSync(process.env.FAKE_LOG, "utf8").split("\n").filter((l) => l !== "").length;

// A connected client on `trevok mcp [args]`, with what its process writes on stderr and how it ends.
async function connect(args = [], env = {}) {
  const transport = new StdioClientTransport({
    command: bin,
    args: ["mcp", ...args],
    env: { ...process.env, ...env },
    stderr: "pipe",
  });
  const session = { stderr: "", exit: null };
  transport.stderr?.on("data", (d) => (session.stderr += d));
  const client = new Client({ name: "sdk-check", version: "1.0.0" });
  await client.connect(transport);
  const exited = new Promise((resolve) => transport._process.once("exit", (code, signal) => resolve({ code, signal })));
  session.client = client;
  // Closing sends end of input; the server must exit on its own, with 0 and nothing on stderr.
  session.close = async (label) => {
    await client.close();
    const end = await exited;
    check(end.code === 0 && end.signal === null, `${label}: exit ${JSON.stringify(end)} after stdin closed`);
    check(session.stderr === "", `${label}: stderr ${JSON.stringify(session.stderr)}`);
  };
  return session;
}

const text = (r) => (r.content?.length === 1 && r.content[0].type === "text" ? r.content[0].text : undefined);

async function succeeds(client, name, args) {
  try {
    const r = await client.callTool({ name, arguments: args });
    check(!r.isError, `${name} ${JSON.stringify(args)}: error result ${text(r)}`);
    check(typeof r.structuredContent === "object" && r.structuredContent !== null, `${name}: structured content`);
    check(typeof text(r) === "string" && text(r).length > 0, `${name}: one text item`);
    return r;
  } catch (e) {
    check(false, `${name} ${JSON.stringify(args)}: ${e}`);
    return {};
  }
}

async function fails(client, name, args, want, label) {
  const r = await client.callTool({ name, arguments: args });
  check(r.isError === true && r.structuredContent === undefined, `${label}: not an error result: ${JSON.stringify(r)}`);
  check(want(text(r) ?? ""), `${label}: text ${JSON.stringify(text(r))}`);
}

// The full server: identity, tools, schemas, every read tool, a sample of writes, errors.
{
  const s = await connect();
  const { client } = s;
  const info = client.getServerVersion();
  check(info?.name === "trevok" && info?.title === "Trevok", "server info " + JSON.stringify(info));
  check(JSON.stringify(client.getServerCapabilities()) === '{"tools":{"listChanged":true}}', "capabilities");
  check(client.getInstructions()?.startsWith("Trevok"), "instructions");

  const { tools } = await client.listTools();
  check(JSON.stringify(tools.map((t) => t.name)) === JSON.stringify([...READ, ...WRITE]), "tool names and order");
  const ajv = new AjvJsonSchemaValidator();
  for (const t of tools) {
    try {
      const input = ajv.getValidator(t.inputSchema);
      check(input({ no_such_key: 1 }).valid === false, `${t.name}: input schema allows unknown keys`);
      check(t.outputSchema?.type === "object", `${t.name}: output schema`);
      ajv.getValidator(t.outputSchema);
    } catch (e) {
      check(false, `${t.name}: schema does not compile: ${e}`);
    }
    check(t.annotations?.openWorldHint === true && t.annotations?.title === t.title, `${t.name}: annotations`);
  }

  const reads = {
    get_context: {},
    list_requirements: { open: true, limit: 5 },
    get_requirement: { ref: "FR-3" },
    list_constraints: { compliance: "met" },
    get_constraint: { ref: "AC-1" },
    get_structure: {},
    export_specification: { tasks: true },
    get_capability: { ref: "Import bank statements" },
    list_defects: { archived: "include" },
    get_defect: { ref: "DF-1" },
    list_test_cases: { mode: "automatic" },
    get_test_case: { ref: "TestImport/camt053_sample" },
    campaign_status: {},
    list_documents: { state: "current" },
    get_document: { ref: "DOC-3" },
    document_revisions: { ref: "DOC-3" },
    document_diff: { ref: "DOC-3" },
  };
  for (const name of READ) await succeeds(client, name, reads[name]);
  const spec = await succeeds(client, "export_specification", {});
  check(spec.structuredContent?.bytes === Buffer.byteLength(text(spec) ?? "", "utf8"), "specification size");
  const none = await succeeds(client, "list_documents", { search: "no such document" });
  check(JSON.stringify(none.structuredContent) === '{"items":[]}', "empty list " + JSON.stringify(none.structuredContent));

  // Writes, one after another: each answer is checked against its output schema by the client.
  const task = await succeeds(client, "create_backlog_item", { title: "Parse CAMT.054", parent: "FR-3" });
  check(task.structuredContent?.parent?.identifier === "FR-3", "create_backlog_item parent");
  await succeeds(client, "update_backlog_item", { ref: task.structuredContent?.identifier, priority: 4, parent: null });
  await succeeds(client, "add_comment", { ref: "FR-3", body: "Started on **CAMT.054**." });
  const archived = await succeeds(client, "set_archived", { ref: "DF-4", archived: false });
  check(archived.structuredContent?.defect?.identifier === "DF-4", "set_archived holds the defect");
  await succeeds(client, "update_constraint", { ref: "AC-1", compliance: "violated", title: null });
  await succeeds(client, "create_component", { name: "Invoicing" });
  await succeeds(client, "create_document", { title: "Invoice schema", format: "json", body: "{}\n" });
  const linked = await succeeds(client, "link_document", { document: "DOC-6", items: ["FR-1"] });
  check(linked.structuredContent?.requirements?.length === 1, "link_document");
  const unlinked = await succeeds(client, "unlink_document", { document: "DOC-6", items: ["FR-1"] });
  check(JSON.stringify(unlinked.structuredContent?.requirements) === "[]", "unlink_document");

  // Errors are results, not protocol errors; refused arguments ask the server nothing.
  await fails(client, "get_requirement", { ref: "FR-99" }, (t) => t === 'no requirement or task matches "FR-99"', "not found");
  const before = requestCount();
  await fails(client, "get_requirement", { ref: 5 }, (t) => t.startsWith('validating "arguments": '), "wrong type");
  await fails(client, "create_defect", { description: "no title" }, (t) => t.startsWith('validating "arguments": '), "missing key");
  await fails(client, "list_defects", { colour: "red" }, (t) => t.startsWith('validating "arguments": '), "unknown key");
  await fails(client, "get_document", { ref: "   " }, (t) => t === '"ref" is required', "blank ref");
  check(requestCount() === before, `refused arguments sent ${requestCount() - before} requests`);

  let unknown;
  try {
    await client.callTool({ name: "no_such_tool", arguments: {} });
  } catch (e) {
    unknown = e;
  }
  check(unknown?.code === -32602, "unknown tool " + String(unknown));
  await s.close("full server");
}

// Read-only: the read tools and nothing else.
{
  const s = await connect(["--read-only"]);
  const { tools } = await s.client.listTools();
  check(JSON.stringify(tools.map((t) => t.name)) === JSON.stringify(READ), "read-only tools");
  check(tools.every((t) => t.annotations?.readOnlyHint === true && t.annotations?.destructiveHint === undefined), "read-only hints");
  await s.close("read-only server");
}

// A rejected token and a refused role carry their hints.
{
  const s = await connect([], { TREVOK_TOKEN: "not-a-token" });
  await s.client.listTools();
  await fails(s.client, "get_context", {},
    (t) => t.endsWith("HTTP 401) (the Trevok token is missing, invalid, expired or revoked: run `trevok login` or set TREVOK_TOKEN)"),
    "401 hint");
  await s.close("401 server");
}
{
  const s = await connect([], { TREVOK_TOKEN: "demo-token-cara" });
  await s.client.listTools();
  await fails(s.client, "add_comment", { ref: "FR-1", body: "x" },
    (t) => t.endsWith("HTTP 403) (not permitted for your Trevok role in this product; ask a product owner)"), "403 hint");
  await succeeds(s.client, "get_requirement", { ref: "FR-1" });
  await s.close("403 server");
}

console.log(`sdk client: ${checks} checks, ${failures} failing`);
process.exit(failures === 0 ? 0 : 1);
