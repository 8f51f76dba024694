// Where the session lives between page loads. The token is a secret: while
// password protection is off it is kept in local storage, so the program
// reopens signed in; while protection is on it is kept only for the running
// page (session storage), so every launch asks for the password.
import type { User } from "../api/types";

export const TOKEN_KEY = "halvern_token";
export const USER_KEY = "halvern_user";

export interface StoredSession {
  token: string;
  user: User;
}

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

function safely(action: () => void): void {
  try {
    action();
  } catch {
    // a blocked storage keeps nothing; the session then lasts for this page only
  }
}

function readFrom(store: KeyValueStore): StoredSession | null {
  let token: string | null = null;
  let userText: string | null = null;
  try {
    token = store.getItem(TOKEN_KEY);
    userText = store.getItem(USER_KEY);
  } catch {
    return null;
  }
  if (!token || !userText) return null;
  try {
    const user = JSON.parse(userText) as User;
    return user && typeof user === "object" ? { token, user } : null;
  } catch {
    return null;
  }
}

function removeFrom(store: KeyValueStore): void {
  safely(() => {
    store.removeItem(TOKEN_KEY);
    store.removeItem(USER_KEY);
  });
}

export class SessionStore {
  constructor(
    private readonly persistent: KeyValueStore,
    private readonly pageOnly: KeyValueStore,
  ) {}

  private pick(protectionOn: boolean): [KeyValueStore, KeyValueStore] {
    return protectionOn ? [this.pageOnly, this.persistent] : [this.persistent, this.pageOnly];
  }

  /**
   * The stored session, from the store the protection state allows. With
   * protection on, a token left in local storage is removed unread.
   */
  read(protectionOn: boolean): StoredSession | null {
    const [use, other] = this.pick(protectionOn);
    if (protectionOn) removeFrom(other);
    return readFrom(use);
  }

  write(protectionOn: boolean, token: string, user: User): void {
    const [use, other] = this.pick(protectionOn);
    safely(() => {
      use.setItem(TOKEN_KEY, token);
      use.setItem(USER_KEY, JSON.stringify(user));
    });
    removeFrom(other);
  }

  writeUser(protectionOn: boolean, user: User): void {
    const [use] = this.pick(protectionOn);
    safely(() => use.setItem(USER_KEY, JSON.stringify(user)));
  }

  clear(): void {
    removeFrom(this.persistent);
    removeFrom(this.pageOnly);
  }
}

export function browserSessionStore(): SessionStore {
  return new SessionStore(window.localStorage, window.sessionStorage);
}
