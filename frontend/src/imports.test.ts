import { existsSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

/**
 * The import rules between the page's folders (frontend/README.md, "Layout"):
 * each folder imports only the folders it stands on, so the feature folders
 * (cards, editors, log) never import each other; only tests import src/test;
 * no folder has an index barrel.
 */
const ALLOWED: Readonly<Record<string, readonly string[]>> = {
  lib: [],
  bridge: [],
  store: ["bridge"],
  "components/ui": ["lib"],
  theme: ["lib", "components/ui"],
  "components/dnd": [],
  "components/icons": ["lib", "bridge", "store", "theme", "components/ui"],
  "components/cards": ["lib", "bridge", "store", "components/ui", "components/dnd", "components/icons"],
  "components/editors": ["lib", "bridge", "store", "components/ui", "components/dnd", "components/icons"],
  "components/log": ["lib", "bridge", "store", "components/ui"],
  // ErrorBoundary, around the whole view.
  components: ["components/ui"],
  "components/main": [
    "lib",
    "bridge",
    "store",
    "theme",
    "components/ui",
    "components/dnd",
    "components/icons",
    "components/cards",
    "components/editors",
    "components/log",
  ],
  // main.tsx and App.tsx: the page's start.
  "": ["lib", "bridge", "store", "theme", "components", "components/main"],
  // Test set-up, fake bridge and record factories.
  test: ["bridge", "store", "theme"],
};

/** Modules at src/ that every folder may import: the texts users see (texts.ts). */
const SHARED = new Set(["texts"]);

const SRC = path.dirname(fileURLToPath(import.meta.url));
const SPECIFIER =
  /(?:^|[\s;}])(?:import|export)\s[^"'`;]*?from\s*["']([^"']+)["']|(?:^|[\s;(])import\s*\(\s*["']([^"']+)["']\s*\)|^\s*import\s+["']([^"']+)["']/gm;

/** The folder of a file (path relative to src/, with forward slashes), as the table names folders. */
function folderOf(file: string): string {
  return path.posix.dirname(file) === "." ? "" : path.posix.dirname(file);
}

function isTest(file: string): boolean {
  return /\.test\.tsx?$/.test(file);
}

/** Relative import specifiers of a module's text (imports, re-exports, dynamic imports). */
function localImports(text: string): string[] {
  return [...text.matchAll(SPECIFIER)].map((m) => m[1] ?? m[2] ?? m[3] ?? "").filter((s) => s.startsWith("."));
}

/** Imports that break the rules, as "file imports target" lines; files are paths relative to src/. */
function importViolations(files: ReadonlyMap<string, string>): string[] {
  const wrong: string[] = [];
  for (const [file, text] of files) {
    const from = folderOf(file);
    if (/(^|\/)index\.tsx?$/.test(file)) wrong.push(`${file} is a barrel`);
    if (!(from in ALLOWED)) {
      wrong.push(`${file} is in a folder without rules`);
      continue;
    }
    // Tests may reach whatever they check.
    if (isTest(file)) continue;
    for (const specifier of localImports(text)) {
      const target = path.posix.normalize(path.posix.join(from, specifier));
      if (target.startsWith("..")) {
        wrong.push(`${file} imports ${specifier}, outside src/`);
        continue;
      }
      const to = folderOf(target);
      if (to === from || SHARED.has(target.replace(/\.tsx?$/, ""))) continue;
      if ((to === "test" && from !== "test") || isTest(target)) wrong.push(`${file} imports ${specifier}, test code`);
      else if (!(ALLOWED[from] ?? []).includes(to)) wrong.push(`${file} imports ${specifier} (${to || "src"})`);
    }
  }
  return wrong;
}

function pageSources(): Map<string, string> {
  const files = new Map<string, string>();
  const walk = (dir: string) => {
    for (const item of readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, item.name);
      if (item.isDirectory()) walk(full);
      else if (/\.tsx?$/.test(item.name) && !item.name.endsWith(".d.ts")) {
        files.set(path.relative(SRC, full).split(path.sep).join("/"), readFileSync(full, "utf8"));
      }
    }
  };
  walk(SRC);
  return files;
}

describe("imports between the page's folders", () => {
  it.each<[string, Record<string, string>, string[]]>([
    ["a folder it stands on", { "components/log/A.tsx": 'import { cn } from "../../lib/cn";' }, []],
    ["its own folder", { "components/log/A.tsx": 'import { B } from "./B";' }, []],
    [
      "a feature folder another one",
      { "components/log/A.tsx": 'import { StatusBadge } from "../cards/StatusBadge";' },
      ["components/log/A.tsx imports ../cards/StatusBadge (components/cards)"],
    ],
    [
      "a dynamic import",
      { "store/s.ts": 'const m = () => import("../components/main/MainWindow");' },
      ["store/s.ts imports ../components/main/MainWindow (components/main)"],
    ],
    [
      "a re-export",
      { "components/ui/x.ts": 'export { useLauncherStore } from "../../store/launcherStore";' },
      ["components/ui/x.ts imports ../../store/launcherStore (store)"],
    ],
    [
      "code the test helpers",
      { "store/s.ts": 'import { seed } from "../test/records";' },
      ["store/s.ts imports ../test/records, test code"],
    ],
    ["a test the test helpers", { "store/s.test.ts": 'import { seed } from "../test/records";' }, []],
    ["a barrel", { "lib/index.ts": 'export * from "./cn";' }, ["lib/index.ts is a barrel"]],
    ["an unknown folder", { "widgets/w.ts": "" }, ["widgets/w.ts is in a folder without rules"]],
  ])("%s", (_case, files, expected) => {
    expect(importViolations(new Map(Object.entries(files)))).toEqual(expected);
  });

  it("the page's sources keep them", () => {
    const files = pageSources();
    // A wrong folder (or none) would find nothing to check and pass.
    expect(files.size).toBeGreaterThan(50);
    for (const folder of Object.keys(ALLOWED)) expect(existsSync(path.join(SRC, folder)), folder).toBe(true);
    const used = new Set([...files.keys()].map(folderOf));
    expect(Object.keys(ALLOWED).filter((folder) => !used.has(folder))).toEqual([]);
    expect(importViolations(files)).toEqual([]);
  });
});
