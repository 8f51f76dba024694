import { Radar } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { teamsApi } from "../../api/teams";
import { CollapsibleSection } from "../../components/CollapsibleSection";
import { mutedText } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { isDesktopShell } from "../../lib/shell";
import { DictationSection } from "./DictationSection";
import { ModulesSection } from "./ModulesSection";
import { MyK9sSection, type K9ListState } from "./MyK9sSection";
import { ProfileSection } from "./ProfileSection";
import { ProtectionSection } from "./ProtectionSection";
import { ResourcesSettings } from "./ResourcesSettings";
import { UpdateSection } from "./UpdateSection";

export function SettingsScreen() {
  const { token, isFundraiser } = useAuth();
  const [list, setList] = useState<K9ListState>({ k9s: [], loading: true, loadError: "" });

  const loadK9s = useCallback(async () => {
    if (!token) return;
    setList((l) => ({ ...l, loading: true }));
    try {
      const k9s = await teamsApi.getMyK9s(token);
      setList({ k9s, loading: false, loadError: "" });
    } catch {
      setList((l) => ({ ...l, loading: false, loadError: "Failed to load K9s" }));
    }
  }, [token]);

  useEffect(() => {
    loadK9s();
  }, [loadK9s]);

  return (
    <div className="mx-auto max-w-4xl space-y-4 p-8">
      <div>
        <h1 className="text-2xl font-bold">Settings</h1>
        <p className={mutedText}>Manage your officer profile and K9s</p>
      </div>
      <CollapsibleSection icon={<Radar size={20} />} title="Investigative Resources" subtitle="Enable tools that slide out from the resource tray.">
        <ResourcesSettings />
      </CollapsibleSection>
      {!isFundraiser && <ModulesSection />}
      <ProtectionSection />
      <ProfileSection reloadK9s={loadK9s} />
      <MyK9sSection list={list} reload={loadK9s} />
      <UpdateSection />
      {isDesktopShell() && <DictationSection />}
    </div>
  );
}
