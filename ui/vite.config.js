import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { projectVersion } from './project-version.js';

const require = createRequire(import.meta.url);

// The day helpers are tested in a zone with daylight-saving time, however the tests start.
if (process.env.VITEST && !process.env.TZ) process.env.TZ = 'America/New_York';

// The typeface ships its licence inside its package; it travels with the font files.
function fontLicence() {
  return {
    name: 'quorvelin-font-licence',
    generateBundle() {
      const path = require.resolve('@fontsource/pixelify-sans/LICENSE');
      this.emitFile({
        type: 'asset',
        fileName: 'licenses/pixelify-sans-OFL.txt',
        source: readFileSync(path),
      });
    },
  };
}

export default defineConfig({
  base: '/',
  plugins: [react(), fontLicence()],
  // The pages show the CMake project version, the application's one version.
  define: {
    __QUORVELIN_VERSION__: JSON.stringify(
      projectVersion(readFileSync(new URL('../CMakeLists.txt', import.meta.url), 'utf8')),
    ),
  },
  build: {
    // The Cyrillic WOFF2 face is small enough to live in the stylesheet; every other font
    // file stays a file of its own.
    assetsInlineLimit: (file) => /cyrillic-400-normal\.woff2$/.test(file),
    modulePreload: false,
    cssCodeSplit: false,
    sourcemap: false,
    rollupOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: 'assets/index-[hash].js',
        assetFileNames: (asset) =>
          (asset.names ?? []).some((name) => name.endsWith('.css'))
            ? 'assets/index-[hash][extname]'
            : 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    include: ['tests/unit/**/*.test.js'],
    environment: 'node',
  },
});
