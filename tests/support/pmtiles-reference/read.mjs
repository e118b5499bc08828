// The PMTiles reference reader (the npm package pmtiles) on one file, for the
// tests:   node read.mjs FILE < PLACES
// Prints "header NAME VALUE" for each field of the header; "metadata KEY
// VALUE" for each member of the metadata, both as the hex of their UTF-8 (a
// value that is not a string as its JSON); then, for each line "z x y" read,
// "tile z x y ID HEX" with the tile's bytes, or "absent z x y ID", where ID is
// the package's tile id of the place.
import { open } from "node:fs/promises";
import { PMTiles, zxyToTileId } from "pmtiles";

class FileSource {
  constructor(handle, name) {
    this.handle = handle;
    this.name = name;
  }
  getKey() {
    return this.name;
  }
  async getBytes(offset, length) {
    const buffer = Buffer.alloc(length);
    const { bytesRead } = await this.handle.read(buffer, 0, length, offset);
    return { data: buffer.buffer.slice(buffer.byteOffset, buffer.byteOffset + bytesRead) };
  }
}

const hex = (text) => Buffer.from(text, "utf8").toString("hex");

// A failure is one line: the reason, not the package's source around it.
try {
  const file = process.argv[2];
  const handle = await open(file, "r");
  const archive = new PMTiles(new FileSource(handle, file));
  const out = [];
  const header = await archive.getHeader();
  for (const [name, value] of Object.entries(header)) {
    if (name !== "etag") out.push(`header ${name} ${value}`);
  }
  const metadata = await archive.getMetadata();
  for (const [key, value] of Object.entries(metadata)) {
    out.push(`metadata ${hex(key)} ${hex(typeof value === "string" ? value : JSON.stringify(value))}`);
  }
  let input = "";
  for await (const chunk of process.stdin) input += chunk;
  for (const line of input.split("\n")) {
    if (!line.trim()) continue;
    const [z, x, y] = line.trim().split(/\s+/).map(Number);
    const id = zxyToTileId(z, x, y);
    const tile = await archive.getZxy(z, x, y);
    if (tile) {
      out.push(`tile ${z} ${x} ${y} ${id} ${Buffer.from(tile.data).toString("hex")}`);
    } else {
      out.push(`absent ${z} ${x} ${y} ${id}`);
    }
  }
  await handle.close();
  process.stdout.write(out.join("\n") + "\n");
} catch (error) {
  process.stderr.write(`reference reader: ${error.message}\n`);
  process.exit(1);
}
