import { describe, expect, it } from "vitest";
import { firstRunError, firstUserRequest, type FirstRunFields } from "./firstRun";

const good: FirstRunFields = {
  fullName: "Jane Doe",
  badgeNumber: "",
  username: "admin",
  password: "secret1",
  confirmPassword: "secret1",
};

describe("first-run checks", () => {
  it.each([
    [{}, null],
    [{ username: "   " }, "Username, password, and full name are required"],
    [{ fullName: "" }, "Username, password, and full name are required"],
    [{ password: "      ", confirmPassword: "      " }, "Username, password, and full name are required"],
    [{ password: "abcde", confirmPassword: "abcde" }, "Password must be at least 6 characters"],
    [{ password: "abcde", confirmPassword: "abcdf" }, "Passwords do not match"],
    [{ confirmPassword: "secret2" }, "Passwords do not match"],
  ] as [Partial<FirstRunFields>, string | null][])("%j -> %j", (change, expected) => {
    expect(firstRunError({ ...good, ...change })).toBe(expected);
  });
});

describe("first-user request", () => {
  it("trims names, keeps the password as typed and always asks for a supervisor", () => {
    expect(firstUserRequest({ ...good, username: "  admin  ", fullName: " Jane Doe ", password: " pass word " })).toStrictEqual({
      username: "admin",
      password: " pass word ",
      full_name: "Jane Doe",
      role: "supervisor",
    });
  });

  it.each([
    ["", undefined],
    ["   ", undefined],
    [" 12345 ", "12345"],
  ])("badge %j is sent as %j", (badge, sent) => {
    expect(firstUserRequest({ ...good, badgeNumber: badge }).badge_number).toBe(sent);
    expect("badge_number" in firstUserRequest({ ...good, badgeNumber: badge })).toBe(sent !== undefined);
  });
});
