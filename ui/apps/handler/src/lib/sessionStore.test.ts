import { describe, expect, it } from "vitest";
import type { User } from "../api/types";
import { SessionStore, TOKEN_KEY, USER_KEY, type KeyValueStore } from "./sessionStore";

class MemoryStore implements KeyValueStore {
  items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

const user: User = {
  id: "u1",
  username: "local",
  full_name: "Local Operator",
  role: "Supervisor",
  badge_number: null,
  k9_name: null,
  k9_breed: null,
  k9_certification: null,
  email: null,
  created_at: "2026-01-01T00:00:00+00:00",
  is_active: true,
};

function stores() {
  const local = new MemoryStore();
  const page = new MemoryStore();
  return { local, page, sessions: new SessionStore(local, page) };
}

describe("where the session is kept", () => {
  it("keeps it on disk while protection is off", () => {
    const { local, page, sessions } = stores();
    sessions.write(false, "tok", user);
    expect(local.getItem(TOKEN_KEY)).toBe("tok");
    expect(JSON.parse(local.getItem(USER_KEY)!)).toStrictEqual(user);
    expect(page.items.size).toBe(0);
    expect(sessions.read(false)).toStrictEqual({ token: "tok", user });
  });

  it("keeps it for the running page only while protection is on", () => {
    const { local, page, sessions } = stores();
    sessions.write(false, "old", user);
    sessions.write(true, "tok", user);
    expect(local.items.size).toBe(0);
    expect(page.getItem(TOKEN_KEY)).toBe("tok");
    expect(sessions.read(true)).toStrictEqual({ token: "tok", user });
  });

  it("never restores a token left on disk once protection is on, and removes it", () => {
    const { local, sessions } = stores();
    local.setItem(TOKEN_KEY, "left-behind");
    local.setItem(USER_KEY, JSON.stringify(user));
    expect(sessions.read(true)).toBeNull();
    expect(local.items.size).toBe(0);
  });

  it.each([
    ["token without user", { [TOKEN_KEY]: "tok" }],
    ["user without token", { [USER_KEY]: JSON.stringify(user) }],
    ["unreadable user", { [TOKEN_KEY]: "tok", [USER_KEY]: "{not json" }],
    ["user that is not an object", { [TOKEN_KEY]: "tok", [USER_KEY]: "42" }],
    ["empty token", { [TOKEN_KEY]: "", [USER_KEY]: JSON.stringify(user) }],
  ])("ignores a %s", (_name, items) => {
    const { local, sessions } = stores();
    for (const [k, v] of Object.entries(items)) local.setItem(k, v);
    expect(sessions.read(false)).toBeNull();
  });

  it("clears both stores", () => {
    const { local, page, sessions } = stores();
    local.setItem(TOKEN_KEY, "a");
    page.setItem(TOKEN_KEY, "b");
    page.setItem(USER_KEY, "{}");
    sessions.clear();
    expect(local.items.size + page.items.size).toBe(0);
  });

  it("survives a storage that refuses writes", () => {
    const broken: KeyValueStore = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("denied");
      },
      removeItem: () => {
        throw new Error("denied");
      },
    };
    const sessions = new SessionStore(broken, broken);
    expect(() => sessions.write(false, "tok", user)).not.toThrow();
    expect(sessions.read(false)).toBeNull();
    expect(() => sessions.clear()).not.toThrow();
  });
});
