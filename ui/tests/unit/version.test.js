import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { projectVersion } from '../../project-version.js';
import { appVersion } from '../../src/MainView.jsx';

describe('projectVersion', () => {
  it.each([
    ['project(Quorvelin VERSION 0.5.2 LANGUAGES C CXX)', '0.5.2'],
    ['cmake_minimum_required(VERSION 3.25)\nproject(Quorvelin VERSION 1.12.0)\n', '1.12.0'],
    ['  project( Quorvelin\tVERSION 2.0.10\n  LANGUAGES CXX)', '2.0.10'],
  ])('%j gives %s', (text, version) => {
    expect(projectVersion(text)).toBe(version);
  });

  it.each([
    ['cmake_minimum_required(VERSION 3.25)\nproject(Quorvelin LANGUAGES C CXX)'],
    ['project(Other VERSION 0.5.2)'],
    ['# project(Quorvelin VERSION 0.5.2)'],
    ['project(Quorvelin VERSION 0.5)'],
  ])('%j names no version', (text) => {
    expect(() => projectVersion(text)).toThrow();
  });

  it('is the version the pages are built with', () => {
    const cmake = readFileSync(new URL('../../../CMakeLists.txt', import.meta.url), 'utf8');
    expect(appVersion).toBe(projectVersion(cmake));
  });
});
