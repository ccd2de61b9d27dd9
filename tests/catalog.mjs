// The theme and skin names and their defaults, read from assets/catalog.txt
// as the build reads it (cmake/catalog.cmake): each line a key and its words,
// a key on several lines gathering them in order. For the tests whose subject
// is not the catalog itself, so that a new name changes none of them.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

function read(file) {
  const catalog = { themes: [], skins: [] };
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    if (!/^[a-z]/.test(line)) continue;
    const [key, ...words] = line.trim().split(/\s+/);
    if (key === 'themes' || key === 'skins') catalog[key].push(...words);
    else if (key === 'default-theme') catalog.defaultTheme = words[0];
    else if (key === 'default-skin') catalog.defaultSkin = words[0];
    else if (key === 'version') catalog.version = words[0];
    else throw new Error(`${file}: unknown key ${key}`);
  }
  return catalog;
}

export const CATALOG = read(path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../assets/catalog.txt'));
