import { Lock } from "lucide-react";
import { useState } from "react";
import { securityApi } from "../../api/users";
import { CollapsibleSection } from "../../components/CollapsibleSection";
import { Switch } from "../../components/Switch";
import { card, errorBox, mutedText, successBox } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { errorText } from "../../lib/errors";
import { EnableProtectionDialog } from "./EnableProtectionDialog";

export function ProtectionSection() {
  const { token, protectionEnabled, refreshSecurity, isSupervisor } = useAuth();
  const [dialogOpen, setDialogOpen] = useState(false);
  const [note, setNote] = useState("");
  const [error, setError] = useState("");

  const onSwitch = async () => {
    setNote("");
    setError("");
    if (!protectionEnabled) {
      setDialogOpen(true);
      return;
    }
    if (!window.confirm("Turn off password protection? The app will open straight into the dashboard.")) return;
    try {
      await securityApi.disableProtection(token ?? "");
      await refreshSecurity();
      setNote("Password protection disabled.");
    } catch (err) {
      setError(errorText(err, "Failed to disable protection."));
    }
  };

  const onFinished = async () => {
    setDialogOpen(false);
    await refreshSecurity();
    setNote("Password protection enabled. You'll sign in the next time you open the app.");
  };

  return (
    <CollapsibleSection icon={<Lock size={20} />} title="Password Protection" subtitle="Off by default. Turn it on to require a username and password to open this app.">
      <div className={card + " flex items-start gap-3"}>
        <div className="flex-1">
          <div className="font-semibold">Require password on launch</div>
          <p className={mutedText}>
            {protectionEnabled
              ? "Protection is ON. A login screen is shown when the app starts. Turn it off here, or use your recovery key on the login screen if you forget your password."
              : "Protection is OFF. The app opens straight into the dashboard. Enabling it will prompt for a username/password and generate a one-time recovery key."}
          </p>
        </div>
        <Switch label="Require password on launch" checked={protectionEnabled} onCheckedChange={onSwitch} disabled={!isSupervisor} />
      </div>
      {/* Only a supervisor may change it: others are told so before they fill in anything. */}
      {!isSupervisor && (
        <p className={mutedText} data-testid="protection-supervisors-only">
          {"Only supervisors can turn password protection " + (protectionEnabled ? "off" : "on") + "."}
        </p>
      )}
      {note && <div role="status" className={successBox}>{note}</div>}
      {error && <div role="alert" className={errorBox}>{error}</div>}
      <EnableProtectionDialog open={dialogOpen} onCancel={() => setDialogOpen(false)} onFinished={onFinished} />
    </CollapsibleSection>
  );
}
