import { describe, expect, test } from "vitest";
import type { TrainingSite } from "../../api/types";
import {
  bytesToBase64,
  chooseFeatured,
  findDuplicate,
  imageDataUrl,
  importCompleteLine,
  importPlan,
  readExportFile,
  siteTypeLabel,
  splitFormImages,
  summaryLine,
  willImportLine,
} from "./sites";

const site = (id: string, site_name: string, address: string) => ({ id, site_name, address }) as TrainingSite;

describe("duplicates", () => {
  const existing = [site("a", "Quarry ", "1 Rock Rd"), site("b", "quarry", "9 Pit Ln")];
  test.each([
    ["the same name in capitals and the first one's address", { site_name: "QUARRY", address: "1 rock rd " }, "a"],
    ["the second one's address", { site_name: "Quarry", address: "9 Pit Ln" }, "b"],
    ["a third address: the first listed under that name", { site_name: "QUARRY", address: "5 New St" }, "a"],
    ["another name", { site_name: "Mall", address: "1 Rock Rd" }, undefined],
  ])("%s", (_, imported, expected) => {
    expect(findDuplicate(imported, existing)?.id).toBe(expected);
  });

  test("add mode skips duplicates unless toggled; replace mode replaces unless toggled", () => {
    const file = [
      { site_name: "Mall", address: "2 Shop St" },
      { site_name: "Quarry", address: "1 Rock Rd" },
      { site_name: "Dock", address: "3 Pier" },
    ];
    const actions = (mode: "add" | "replace", choices: [number, boolean][] = []) =>
      importPlan(file, existing, mode, new Map(choices)).map((p) => p.action);
    expect(actions("add")).toEqual(["add", "skip", "add"]);
    expect(actions("add", [[1, false]])).toEqual(["add", "add", "add"]);
    expect(actions("replace")).toEqual(["add", "replace", "add"]);
    expect(actions("replace", [[1, true]])).toEqual(["add", "skip", "add"]);
    expect(importPlan(file, existing, "replace", new Map())[1].duplicate?.id).toBe("a");
  });
});

describe("texts", () => {
  test("summary, footer and result lines", () => {
    expect(summaryLine(3, 1)).toBe("3 sites in file · 2 new · 1 duplicate");
    expect(summaryLine(1, 0)).toBe("1 site in file · 1 new · 0 duplicates");
    expect(willImportLine(2)).toBe("2 sites will be imported");
    expect(willImportLine(1)).toBe("1 site will be imported");
    expect(importCompleteLine(2, 1, 0)).toBe("Import complete: 2 added, 1 replaced.");
    expect(importCompleteLine(0, 0, 3)).toBe("Import complete: 3 skipped.");
    expect(importCompleteLine(0, 0, 0)).toBe("Import complete: nothing to import.");
    expect([siteTypeLabel("traffic_stops"), siteTypeLabel("k9_games")]).toEqual(["Traffic Stops", "k9_games"]);
  });

  test.each([
    ["{", "That file is not valid JSON."],
    [JSON.stringify({ format: "other", sites: [{ site_name: "x", address: "y" }] }), "That file is not a Halvern training-sites export."],
    [JSON.stringify({ format: "halvern-training-sites", sites: {} }), "That file is not a Halvern training-sites export."],
    [JSON.stringify({ format: "halvern-training-sites", version: 7, sites: [] }), "The selected file contains no training sites."],
  ])("export file %s", (text, error) => {
    expect(readExportFile(text)).toEqual({ error });
  });
});

describe("images", () => {
  test("bytes in chunks give the same Base64 as all at once, typed by extension", () => {
    const bytes = Array.from({ length: 20000 }, (_, i) => (i * 7) % 256);
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
    expect(imageDataUrl("x/halvern_files/a.JPG", [1, 2, 3])).toBe("data:image/jpeg;base64,AQID");
    expect(imageDataUrl("a.webp", [])).toBe("data:image/webp;base64,");
    expect(imageDataUrl("a.bmp", [])).toMatch(/^data:image\/png;/);
  });

  test("the featured image after uploads: the marked one's stored path, else the first kept image", () => {
    const { kept, toUpload } = splitFormImages(["./halvern_files/training_sites/s/1.png", "/home/me/new.jpg"]);
    expect(toUpload).toEqual(["/home/me/new.jpg"]);
    const uploaded = new Map([["/home/me/new.jpg", "./halvern_files/training_sites/s/2.jpg"]]);
    const all = [...kept, "./halvern_files/training_sites/s/2.jpg"];
    expect(chooseFeatured("/home/me/new.jpg", uploaded, all)).toBe("./halvern_files/training_sites/s/2.jpg");
    expect(chooseFeatured("", uploaded, all)).toBe(kept[0]);
    expect(chooseFeatured("/removed.png", uploaded, all)).toBe(kept[0]);
    expect(chooseFeatured("", uploaded, [])).toBeUndefined();
  });
});
