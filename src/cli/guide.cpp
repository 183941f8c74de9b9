// The usage guide for AI agents, printed by agent-guide and added to CLAUDE.md or
// AGENTS.md by init --agents.
#include "cli/guide.h"
#include "cli/app.h"

namespace trevok::cli {

// Supplies the guide text for AI agents and the command that prints it. The text and its marker
// line are two separate constants, shared with init through guide.h. init --agents writes the
// marker and then the text, and on later runs looks for the marker to tell that the guide is
// already in the file, while agent-guide prints the text alone. The command needs no session or
// settings: it checks that it got no arguments, writes the constant and checks the stream.
const char* const agentGuideMarker = "<!-- trevok:agent-guide -->";

// A raw string, so backslashes and quotes go out as typed: the backslash before the pipe in the
// utest row is there for Markdown, which would otherwise end the table cell at the pipe. The text
// must not contain the closing delimiter, and its last line must end in a newline, because init
// puts it at the end of a file and the command adds none of its own. Commands, flags and tool
// names in it are plain text that no compiler checks, so a rename elsewhere has to be repeated
// here. A file that already has the marker keeps its old text when this changes.
const char* const agentGuide = R"GUIDE(## Trevok (product definition, backlog and QA)

This repository's product is managed in Trevok: its requirements and tasks, constraints,
documents (protocols, schemas and other definitions), components and capabilities, test cases,
testing campaigns and defects live on the Trevok server, not in this repository. Read the
definitions before you change code and while you change it, and record what you did there.

The `trevok` command talks to the server. The server and the product come from `.trevok.json` at
the repository root (written by `trevok init`), or from `TREVOK_SERVER` and `TREVOK_PRODUCT`;
credentials come from `TREVOK_TOKEN` or from `trevok login`. `trevok whoami` shows what is in
effect and where each setting came from.

### Start here

1. `trevok context -o md`: the product briefing: structure, constraints, current work, open
   defects and the state of testing. Read it once at the start of a task.
2. `trevok req show FR-12 -o md`: one requirement or task with its description, definition of
   done, tests, defects and comments. Read the item you are working on before you start.
3. `trevok doc show DOC-3 -o md`: one document (a protocol, a schema, a definition). Current
   documents are binding; read the ones the item links to.

The same reads are tools of the Trevok MCP server (`trevok mcp`, registered in `.mcp.json` by
`trevok init --agents`): `get_context`, `list_requirements`, `get_requirement`,
`list_constraints`, `get_constraint`, `get_structure`, `export_specification`, `get_capability`,
`list_defects`, `get_defect`, `list_test_cases`, `get_test_case`, `campaign_status`,
`list_documents`, `get_document`, `document_revisions` and `document_diff`. Unless the server runs
read-only (`--read-only`), it also offers the write tools `set_requirement_status`,
`create_backlog_item`, `update_backlog_item`, `create_defect`, `set_defect_status`,
`set_archived`, `add_comment`, `create_component`, `update_component`, `create_capability`,
`update_capability`, `link_capability`, `unlink_capability`, `link_test_case`,
`unlink_test_case`, `sync_test_cases`, `create_constraint`, `update_constraint`,
`create_document`, `update_document`, `link_document`, `unlink_document` and
`restore_document`. Prefer the tools over the command line when they are available: they answer
with structured data and Markdown in one call.

### Identifiers

- Requirements and tasks: identifiers such as `FR-12` (the prefix is the category's), or the ID.
- Constraints: `AC-3` style identifiers; defects: `DF-17`; documents: `DOC-3`.
- Every item can also be named by its full ID or by the short ID (its first 8 characters).
- Test cases: the test identifier (for Go tests `pkg/path.TestName/subtest`), the short ID or the ID.
- Components and capabilities: by name (several words need no quotes on the command line).

### Commands

| Command | Main flags | Purpose |
| --- | --- | --- |
| `trevok context` | `-o md` | product briefing |
| `trevok req list` | `--kind`, `--status`, `--category`, `--sprint current`, `--search`, `--open`, `--active`, `--limit` | requirements and tasks |
| `trevok req show <FR-12>` | `-o md` | one item with description, definition of done, tests, defects, comments |
| `trevok task list` | as `req list` | tasks only |
| `trevok constraint list` | `--category`, `--compliance`, `--search` | constraints (architecture, security, UX rules) |
| `trevok constraint show <AC-3>` | | one constraint |
| `trevok doc list` / `trevok doc show <DOC-3>` | `-o md` | documents with their content, links and comments |
| `trevok doc revisions <DOC-3>` / `trevok doc diff <DOC-3>` | | history of a document, latest change |
| `trevok doc get <DOC-3>` | `--file` | a document's content byte for byte |
| `trevok component list` / `trevok capability list` | | product structure |
| `trevok capability show <name>` | | one capability with its requirements and tests |
| `trevok defect list` / `trevok defect show <DF-17>` | `--open`, `--criticality`, `--search` | defects, most critical first |
| `trevok test list` / `trevok test show <test id>` | `--search` | test cases |
| `trevok campaign status` | | the active testing campaign |
| `trevok export` | `--tasks`, `--drafts`, `--file`, `--documents DIR` | the whole specification as one Markdown document |
| `trevok api [METHOD] PATH` | `--data` | any other API call (`{product}` in PATH is replaced) |

### Changing things

Writes are limited by the role of the user who owns the token. A refusal is reported with exit
code 2 and a message from the server: do not retry it, report it. Developers may change the
status only of items that are activated for work.

| Command | Purpose | Role |
| --- | --- | --- |
| `trevok req status <FR-12> <status>` | move an item to another status by name | developer |
| `trevok comment add <FR-12> --body-file -` | add a Markdown comment to any item | developer |
| `trevok req create --kind task --parent FR-12 --title ...` | split up work into tasks | owner |
| `trevok req update <FR-12> --priority N` | change parent or priority | owner |
| `trevok defect create --title ... --req FR-12` | report a defect | tester |
| `trevok defect status <DF-17> <status>` | move a defect to another status | developer |
| `trevok test link <test> <FR-12>` | link a test case to a requirement | tester |
| `go test -json ./... \| trevok utest --env linux` | record automated test results in the active campaign | tester |
| `trevok test sync` | create the missing automatic test cases from a test run | tester |
| `trevok constraint update <AC-3> --compliance met` | record that a constraint is met or violated | owner |
| `trevok doc update <DOC-3> --body-file F` | change a document (a new revision) | owner |

The delete commands (`req delete`, `defect delete`, `doc delete`, `component delete`,
`capability delete`) need `--yes`; there are no delete tools.

### Output

Every command prints a plain table by default, compact Markdown with `-o md` (best for reading)
and JSON with stable keys with `-o json` (best for scripts). Exit codes: 0 success, 1 usage or
configuration error, 2 API or authentication error, 3 not found.

### Working rules

- Constraints are binding. Check the relevant ones before you design a change, and do not
  violate them silently: if a change would, say so.
- A requirement or task is done when its definition of done holds, not when the code compiles.
  Move it to the next status only then, and leave a comment with what you did.
- Current documents are binding and are edited on the server, not copied into the repository.
- Ask rather than invent scope: if a requirement is unclear or missing, ask the user or leave a
  comment instead of guessing.
)GUIDE";

// Builds the command as a value; nothing is printed until run is invoked. The command sets no
// flags callback and run captures nothing, so no options are shared between the two as they are in
// init.
Command agentGuideCommand() {
  Command c;
  c.name = "agent-guide";
  c.summary = "print a usage guide for AI agents (paste it into AGENTS.md or CLAUDE.md)";
  // The context stays unnamed because nothing here waits or talks to a server. The chosen output
  // format is not read either, so the text is the same Markdown whatever format was asked for.
  c.run = [](const Ctx&, App& app, const Args& args) {
    // Throws before the first byte is written, so a mistaken call such as "agent-guide FR-12" gets
    // a usage error and no guide text.
    noArgs("agent-guide", args);
    *app.io.Stdout << agentGuide;
    // The stream may still hold the text in its buffer. Flushing pushes it out now, so that a
    // failure such as a full disk is recorded in the stream before the stream is handed to
    // checkWrite.
    app.io.Stdout->flush();
    // Stream insertions record an error in the stream's state and by default do not throw, so a
    // failed write would pass unnoticed without this step.
    output::checkWrite(*app.io.Stdout);
  };
  return c;
}

}  // namespace trevok::cli
