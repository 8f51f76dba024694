import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { authApi, securityApi } from "../api/users";
import type { User } from "../api/types";
import { isFundraiserRole, isSupervisorRole } from "../lib/roles";
import { browserSessionStore } from "../lib/sessionStore";

interface AuthValue {
  user: User | null;
  token: string | null;
  loading: boolean;
  protectionEnabled: boolean;
  isSupervisor: boolean;
  isFundraiser: boolean;
  login: (username: string, password: string) => Promise<void>;
  logout: () => Promise<void>;
  refreshUser: () => Promise<void>;
  refreshSecurity: () => Promise<boolean>;
}

const AuthContext = createContext<AuthValue | null>(null);

export function AuthProvider({ children }: { children: ReactNode }) {
  const store = useMemo(browserSessionStore, []);
  const [user, setUser] = useState<User | null>(null);
  const [token, setToken] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [protectionEnabled, setProtectionEnabled] = useState(false);
  // The latest values for the operations below, which outlive a render.
  const protectionRef = useRef(false);
  const tokenRef = useRef<string | null>(null);

  const setSession = useCallback(
    (nextToken: string | null, nextUser: User | null) => {
      tokenRef.current = nextToken;
      setToken(nextToken);
      setUser(nextUser);
      if (nextToken && nextUser) store.write(protectionRef.current, nextToken, nextUser);
      else store.clear();
    },
    [store],
  );

  const signInLocally = useCallback(async () => {
    try {
      const auth = await securityApi.localLogin();
      setSession(auth.token, auth.user);
    } catch (error) {
      console.error("Passwordless local login unavailable:", error);
    }
  }, [setSession]);

  const refreshSecurity = useCallback(async () => {
    try {
      const status = await securityApi.status();
      const on = status.password_protection_enabled;
      if (on !== protectionRef.current) {
        protectionRef.current = on;
        setProtectionEnabled(on);
        // Move a running session into the store that the new state allows.
        const current = store.read(!on);
        if (current) store.write(on, current.token, current.user);
      }
      return on;
    } catch {
      return protectionRef.current;
    }
  }, [store]);

  useEffect(() => {
    let cancelled = false;
    (async () => {
      let on = false;
      try {
        on = (await securityApi.status()).password_protection_enabled;
      } catch {
        on = false;
      }
      if (cancelled) return;
      protectionRef.current = on;
      setProtectionEnabled(on);

      const stored = store.read(on);
      if (stored) {
        try {
          const fresh = await authApi.getCurrentUser(stored.token);
          if (cancelled) return;
          setSession(stored.token, fresh);
          setLoading(false);
          return;
        } catch {
          if (cancelled) return;
          setSession(null, null);
        }
      }
      if (!on) await signInLocally();
      if (!cancelled) setLoading(false);
    })();
    return () => {
      cancelled = true;
    };
  }, [store, setSession, signInLocally]);

  const login = useCallback(
    async (username: string, password: string) => {
      try {
        const auth = await authApi.login(username, password);
        setSession(auth.token, auth.user);
      } catch (error) {
        console.error("Login failed:", error);
        throw error;
      }
    },
    [setSession],
  );

  const logout = useCallback(async () => {
    const current = tokenRef.current;
    if (current) {
      try {
        await authApi.logout(current);
      } catch (error) {
        console.error("Logout failed:", error);
      }
    }
    setSession(null, null);
    const on = await refreshSecurity();
    if (!on) await signInLocally();
  }, [setSession, refreshSecurity, signInLocally]);

  const refreshUser = useCallback(async () => {
    const current = tokenRef.current;
    if (!current) return;
    try {
      const fresh = await authApi.getCurrentUser(current);
      setUser(fresh);
      store.writeUser(protectionRef.current, fresh);
    } catch (error) {
      console.error("Failed to refresh user:", error);
    }
  }, [store]);

  const value: AuthValue = {
    user,
    token,
    loading,
    protectionEnabled,
    isSupervisor: isSupervisorRole(user?.role),
    isFundraiser: isFundraiserRole(user?.role),
    login,
    logout,
    refreshUser,
    refreshSecurity,
  };
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error("useAuth must be used within AuthProvider");
  return value;
}
