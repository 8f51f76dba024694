import { createContext, useCallback, useContext, useState, type ReactNode } from "react";
import { checkForUpdate, isUpdateAvailable, type UpdateStatus } from "../lib/updater";

interface UpdaterValue {
  status: UpdateStatus;
  available: boolean;
  refresh: () => Promise<void>;
  setStatus: (status: UpdateStatus) => void;
}

const inert: UpdaterValue = {
  status: { state: "idle" },
  available: false,
  refresh: async () => {},
  setStatus: () => {},
};

const UpdaterContext = createContext<UpdaterValue>(inert);

export function UpdaterProvider({ children }: { children: ReactNode }) {
  const [status, setStatus] = useState<UpdateStatus>({ state: "idle" });
  const refresh = useCallback(async () => {
    setStatus(await checkForUpdate());
  }, []);
  return (
    <UpdaterContext.Provider value={{ status, available: isUpdateAvailable(status.state), refresh, setStatus }}>
      {children}
    </UpdaterContext.Provider>
  );
}

export function useUpdater(): UpdaterValue {
  return useContext(UpdaterContext);
}
