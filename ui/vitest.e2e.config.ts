import { defineConfig } from 'vitest/config';

// The browser scenarios against the end-to-end rig: one file at a time, in
// node, with room for the runtime's start under the sanitizers.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    watch: false,
  },
});
