import { describe, expect, it } from "vitest";
import { errorText, failedBecause, userSentence } from "./errors";

describe("errorText", () => {
  it.each([
    ["Unauthorized: session expired", undefined, "Unauthorized: session expired"],
    ["Unauthorized: session expired", "Failed to save.", "Unauthorized: session expired"],
    ["", "Failed to save.", ""],
    [new Error("The desktop shell is not available"), undefined, "The desktop shell is not available"],
    [new Error("The desktop shell is not available"), "Failed to save.", "Failed to save."],
    [{ code: 1 }, "Failed to save.", "Failed to save."],
    [42, undefined, "42"],
    [null, undefined, "null"],
  ])("%j with fallback %j reads %j", (error, fallback, text) => {
    expect(errorText(error, fallback)).toBe(text);
  });
});

describe("userSentence", () => {
  it.each([
    ["Only supervisors can delete tasks", "Only supervisors can delete tasks."],
    ["Unauthorized: Only supervisors can view expiring certifications", "Only supervisors can view expiring certifications."],
    ["not connected", "not connected."],
    ["Connection refused.", "Connection refused."],
    [new Error("rpc timed out"), "rpc timed out."],
    ["", "The operation failed."],
    ["   ", "The operation failed."],
  ])("%j reads %j", (error, sentence) => {
    expect(userSentence(error)).toBe(sentence);
  });
});

describe("failedBecause", () => {
  it.each([
    ["Transcription failed.", "Failed to load speech model: Failed to create a new whisper context.", "Transcription failed. Failed to load speech model: Failed to create a new whisper context."],
    ["Could not upload the file.", "File is larger than the limit of 100 bytes", "Could not upload the file. File is larger than the limit of 100 bytes."],
    ["Could not upload the file.", "", "Could not upload the file. The operation failed."],
  ])("%j with %j reads %j", (lead, error, text) => {
    expect(failedBecause(lead, error)).toBe(text);
  });
});
