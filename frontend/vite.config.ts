/// <reference types="vitest/config" />
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

// The page's font, Inter Medium (SIL Open Font License 1.1, from the npm
// package @expo-google-fonts/inter), is referenced from src/index.css by its
// package path and lands in dist/ as /Inter-Medium.ttf, where the document
// and the shell's resource handler expect it. It is never committed.
const INTER_SOURCE = "Inter_500Medium.ttf";
const INTER_OUTPUT = "Inter-Medium.ttf";

export default defineConfig({
  plugins: [react(), tailwindcss()],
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
  },
});
