/// <reference types="vitest/config" />
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { defineConfig, type Plugin } from "vite";

// The page's font, Inter Medium (SIL Open Font License 1.1, from the npm
// package @expo-google-fonts/inter), is referenced from src/index.css by its
// package path and lands in dist/ as /Inter-Medium.ttf, where the document
// and the shell's resource handler expect it. It is never committed.
const INTER_SOURCE = "Inter_500Medium.ttf";
const INTER_OUTPUT = "Inter-Medium.ttf";

// The Lucide set, in slices by the first letter of the icons' names:
// "virtual:lucide-slices" exports `sliceLoaders`, one dynamic import per
// letter, each loading "virtual:lucide-slice/<letter>" whose `icons` maps the
// names beginning with that letter to their components. The page's main
// chunk holds only the icons it imports by name; a card or sidebar row whose
// icon is another one loads that icon's slice, and the icon picker loads them
// all. The names come from the package's own icon index.
const SLICES_ID = "virtual:lucide-slices";
const SLICE_PREFIX = "virtual:lucide-slice/";

function lucideSlices(): Plugin {
  const iconsDir = path.join(path.dirname(createRequire(import.meta.url).resolve("lucide-react")), "../esm/icons");
  let slices: Map<string, Array<{ name: string; file: string }>> | null = null;
  const readSlices = () => {
    if (slices) return slices;
    slices = new Map();
    const index = readFileSync(path.join(iconsDir, "index.js"), "utf8");
    for (const [, name, file] of index.matchAll(/export \{ default as (\w+) \} from '\.\/([\w-]+\.js)';/g)) {
      const letter = name!.charAt(0);
      const slice = slices.get(letter) ?? [];
      slice.push({ name: name!, file: file! });
      slices.set(letter, slice);
    }
    if (slices.size === 0) throw new Error("lucide-react: no icons found in " + iconsDir);
    return slices;
  };
  return {
    name: "talvane-lucide-slices",
    resolveId(id) {
      if (id === SLICES_ID || id.startsWith(SLICE_PREFIX)) return "\0" + id;
      return null;
    },
    load(id) {
      if (id === "\0" + SLICES_ID) {
        const loaders = [...readSlices().keys()]
          .sort()
          .map((letter) => `  ${letter}: () => import(${JSON.stringify(SLICE_PREFIX + letter)}),`);
        return `export const sliceLoaders = {\n${loaders.join("\n")}\n};\n`;
      }
      if (id.startsWith("\0" + SLICE_PREFIX)) {
        const slice = readSlices().get(id.slice(1 + SLICE_PREFIX.length)) ?? [];
        const imports = slice.map(
          ({ file }, i) => `import I${i} from ${JSON.stringify(path.join(iconsDir, file).split(path.sep).join("/"))};`,
        );
        const entries = slice.map(({ name }, i) => `  ${name}: I${i},`);
        return `${imports.join("\n")}\nexport const icons = {\n${entries.join("\n")}\n};\n`;
      }
      return null;
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), lucideSlices()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    rolldownOptions: {
      output: {
        assetFileNames: (asset) =>
          asset.names.includes(INTER_SOURCE) ? INTER_OUTPUT : "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    setupFiles: ["src/test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    // Timing is not what these tests check: on a loaded machine a
    // whole-page render can take seconds.
    testTimeout: 20_000,
  },
});
