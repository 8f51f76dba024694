// "Push to Supervisor": finds the supervisors on the LAN (or takes an
// address), connects, builds each chosen dataset's review and pushes it, and
// shows the supervisor's decision when it comes back. Also the link's
// diagnostics, forgetting a host's trusted key, and the stats file for e-mail.
// The dashboard keeps it mounted, so its choices outlive a close.
import {
  ArrowUp,
  Check,
  CircleCheck,
  Download,
  LoaderCircle,
  Lock,
  Radio,
  RefreshCw,
  Server,
  Stethoscope,
  TriangleAlert,
} from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { activitiesApi } from "../../api/activities";
import { supervisorLinkApi } from "../../api/supervisorLink";
import { trainingApi } from "../../api/training";
import type { DiagReport, DiscoveredNode, LinkEvent, LinkStatus } from "../../api/types";
import { DialogFrame } from "../../components/dialog";
import { errorBox, input, primaryButton, secondaryButton, successBox } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { currentMonth } from "../../lib/dates";
import { listenEvent, saveFileDialog, writeTextFile } from "../../lib/shell";
import {
  CERT_APPROVAL,
  CERTS_SUBTITLE,
  DEPLOYMENT_REVIEW,
  MANUAL_ADDRESS_MISSING,
  MANUAL_ADDRESS_SELECTED,
  NO_DATASET,
  NO_RESET_ADDRESS,
  NO_SELECTION,
  STATS_SUBTITLE,
  TRUST_RESET,
  certificationSections,
  certificationsSubtitle,
  connectIdentity,
  decisionEvent,
  decisionText,
  deliveredText,
  deploymentReviewBody,
  deploymentReviewSections,
  diagnosticsAddress,
  failureText,
  manualAddress,
  notSentText,
  offlineDeviceId,
  resetPinAddress,
  savedStatsText,
  selectedNode,
  sessionEndedText,
  selectionAfterScan,
  statsBundleText,
  statsFileName,
  statsSubtitle,
  trainingLogSummaries,
} from "./pushReview";

const infoBox =
  "flex items-start gap-2 rounded-lg border border-blue-300 bg-blue-50 px-3 py-2 text-sm text-blue-700 " +
  "dark:border-blue-800 dark:bg-blue-950 dark:text-blue-300";
const warnBox =
  "rounded-lg border border-yellow-300 bg-yellow-50 px-3 py-2 text-sm text-yellow-800 " +
  "dark:border-yellow-800 dark:bg-yellow-950 dark:text-yellow-300";

/** A dataset to send: a full-width button with a box that is checked when chosen. */
export function DatasetToggle({ chosen, onToggle, title, subtitle }: { chosen: boolean; onToggle: () => void; title: string; subtitle: string }) {
  return (
    <button
      type="button"
      onClick={onToggle}
      aria-pressed={chosen}
      data-testid="dataset-toggle"
      className="flex w-full items-center gap-3 rounded-lg border border-slate-200 px-3 py-2 text-left hover:bg-slate-50 dark:border-slate-700 dark:hover:bg-slate-900"
    >
      <span
        className={
          "flex h-5 w-5 shrink-0 items-center justify-center rounded border " +
          (chosen ? "border-blue-600 bg-blue-600 text-white" : "border-slate-400")
        }
      >
        {chosen && <Check size={14} />}
      </span>
      <span className="min-w-0">
        <span className="block font-semibold">{title}</span>
        <span className="block text-xs text-slate-500 dark:text-slate-400">{subtitle}</span>
      </span>
    </button>
  );
}

export function PushToSupervisorDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { token, user } = useAuth();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  const [manual, setManual] = useState("");
  const [nodes, setNodes] = useState<DiscoveredNode[]>([]);
  const [selected, setSelected] = useState("");
  const [status, setStatus] = useState<LinkStatus | null>(null);
  const [report, setReport] = useState<DiagReport | null>(null);
  const [decision, setDecision] = useState<LinkEvent | null>(null);
  const [sendStats, setSendStats] = useState(true);
  const [sendCerts, setSendCerts] = useState(false);
  const [statsLine, setStatsLine] = useState(STATS_SUBTITLE);
  const [certsLine, setCertsLine] = useState(CERTS_SUBTITLE);
  const messages = useRef<HTMLDivElement>(null);

  // The latest values for the actions, which run across awaits.
  const latest = useRef({ token, user, selected, manual, report, sendStats, sendCerts });
  latest.current = { token, user, selected, manual, report, sendStats, sendCerts };

  const refreshStatus = useCallback(async () => {
    try {
      setStatus(await supervisorLinkApi.status());
    } catch {
      // the earlier status stays
    }
  }, []);

  const run = useCallback(async (action: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    setInfo(null);
    try {
      await action();
    } catch (failure) {
      // A new failure is what the handler looks at: an earlier decision goes.
      setDecision(null);
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  }, []);

  const scan = useCallback(
    () =>
      run(async () => {
        const found = await supervisorLinkApi.scan();
        setNodes(found);
        setSelected((current) => selectionAfterScan(current, found));
        await refreshStatus();
      }),
    [run, refreshStatus],
  );

  useEffect(() => {
    if (!open) return;
    const unlisten: (() => void)[] = [];
    let closed = false;
    const listen = (name: string, handle: (payload: unknown) => void) =>
      listenEvent<unknown>(name, (payload) => {
        if (!closed) handle(payload);
      })
        .then((stop) => {
          if (closed) stop();
          else unlisten.push(stop);
        })
        .catch(() => {});
    void listen("supervisor-link:event", (payload) => {
      const event = decisionEvent(payload);
      if (event) setDecision(event);
    });
    // The host stopped before deciding: "Awaiting…" would wait for ever.
    void listen("supervisor-link:state", (payload) => {
      const ended = sessionEndedText(payload);
      if (!ended) return;
      setInfo(null);
      setDecision(null);
      setError(ended);
    });
    setError(null);
    setInfo(null);
    setDecision(null);
    void scan();

    const { token: sessionToken } = latest.current;
    if (sessionToken) {
      activitiesApi
        .getAnalytics(sessionToken, currentMonth())
        .then((analytics) => !closed && setStatsLine(statsSubtitle(analytics)))
        .catch(() => {});
      trainingApi
        .getExpiringCertifications(sessionToken, 90)
        .then((expiring) => !closed && setCertsLine(certificationsSubtitle(expiring)))
        .catch(() => {});
    }
    return () => {
      closed = true;
      for (const stop of unlisten.splice(0)) stop();
    };
  }, [open, scan]);

  const sessionToken = () => {
    const t = latest.current.token;
    if (!t) throw new Error("Not signed in");
    return t;
  };

  // The month's review: its artifact with the figures and logs the supervisor keeps.
  const buildDeploymentReview = async () => {
    const t = sessionToken();
    const month = currentMonth();
    const { title, subtitle, sections } = deploymentReviewSections(await activitiesApi.getAnalytics(t, month), month);
    const artifact = await supervisorLinkApi.buildReport(DEPLOYMENT_REVIEW, title, subtitle, sections);
    const metrics = await activitiesApi.getAnalytics(t, month);
    let logs: ReturnType<typeof trainingLogSummaries> = [];
    try {
      logs = trainingLogSummaries(await trainingApi.getTrainingLogs(t));
    } catch {
      // the review goes without its training logs
    }
    return { artifact, body: deploymentReviewBody(artifact, metrics, month, latest.current.user, logs), logs, month };
  };

  const pushDataset = async (dtype: string) => {
    if (dtype === DEPLOYMENT_REVIEW) {
      const { artifact, body } = await buildDeploymentReview();
      await supervisorLinkApi.push(DEPLOYMENT_REVIEW, artifact.manifest, body);
      return;
    }
    const { title, subtitle, sections } = certificationSections(await trainingApi.getExpiringCertifications(sessionToken(), 90));
    const artifact = await supervisorLinkApi.buildReport(dtype, title, subtitle, sections);
    await supervisorLinkApi.push(dtype, artifact.manifest, artifact.body);
  };

  const push = () =>
    run(async () => {
      const { selected: address, sendStats: stats, sendCerts: certs, user: who } = latest.current;
      if (!address) throw new Error(NO_SELECTION);
      if (!stats && !certs) throw new Error(NO_DATASET);
      // A new push: the decision on an earlier one is no longer news.
      setDecision(null);
      await supervisorLinkApi.connect(address, connectIdentity(who));
      // Connected: an earlier diagnosis of this link no longer holds.
      setReport(null);
      await refreshStatus();
      const chosen = [stats && DEPLOYMENT_REVIEW, certs && CERT_APPROVAL].filter((d): d is string => Boolean(d));
      let delivered = 0;
      for (const dtype of chosen) {
        try {
          await pushDataset(dtype);
        } catch (failure) {
          // What went stays delivered: say so beside what did not.
          if (delivered > 0) setInfo(deliveredText(delivered));
          throw new Error(notSentText(dtype, failureText(failure)));
        }
        delivered += 1;
      }
      setInfo(deliveredText(delivered));
    });

  const chooseManual = () =>
    run(async () => {
      const address = manualAddress(latest.current.manual);
      if (!address) throw new Error(MANUAL_ADDRESS_MISSING);
      setSelected(address);
      setInfo(MANUAL_ADDRESS_SELECTED);
    });

  const diagnose = () =>
    run(async () => {
      setReport(await supervisorLinkApi.diagnostics(diagnosticsAddress(latest.current.selected, latest.current.manual)));
    });

  const resetPin = () =>
    run(async () => {
      const { selected: address, manual: typed, report: last } = latest.current;
      const target = resetPinAddress(address, typed, last?.target);
      if (!target) throw new Error(NO_RESET_ADDRESS);
      await supervisorLinkApi.resetPin(target);
      setInfo(TRUST_RESET);
    });

  const exportForEmail = () =>
    run(async () => {
      const { body, logs, month } = await buildDeploymentReview();
      const who = latest.current.user;
      let deviceId: string;
      try {
        deviceId = await supervisorLinkApi.deviceId();
      } catch {
        deviceId = offlineDeviceId(who);
      }
      const text = statsBundleText(body, deviceId, who, month);
      const path = await saveFileDialog({
        defaultPath: statsFileName(who),
        filters: [{ name: "Halvern Stats", extensions: ["json"] }],
      });
      if (!path) return;
      await writeTextFile(path, text);
      setInfo(savedStatsText(logs.length));
    });

  // An outcome shows where the user looks: the panel scrolls back to its messages.
  useEffect(() => {
    if (error || info || decision) messages.current?.scrollIntoView({ block: "nearest" });
  }, [error, info, decision]);

  if (!open) return null;

  const node = selectedNode(nodes, selected);
  const shownDecision = decision ? decisionText(decision) : null;

  return (
    <DialogFrame open title="Push to Supervisor" onClose={onClose} closeOnOutsideClick wide hideTitle testId="push-dialog">
      <div className="flex flex-col gap-4">
        <header className="flex items-start gap-3 pr-8">
          <span className="rounded-lg bg-blue-600/15 p-2 text-blue-600 dark:text-blue-400">
            <ArrowUp size={20} />
          </span>
          <div className="flex-1">
            <h2 className="text-lg font-semibold">
              Push to Supervisor
            </h2>
            <p className="text-sm text-slate-500 dark:text-slate-400">Share stats &amp; case status over the LAN for review and approval.</p>
          </div>
        </header>

        <div ref={messages} className="flex flex-col gap-4 empty:hidden">
        {error && (
          <div className={errorBox + " flex items-start gap-2"} role="alert" data-testid="push-error">
            <TriangleAlert size={16} className="mt-0.5 shrink-0" />
            <span>{error}</span>
          </div>
        )}
        {info && (
          <div className={infoBox} data-testid="push-info">
            <CircleCheck size={16} className="mt-0.5 shrink-0" />
            <span>{info}</span>
          </div>
        )}
        {shownDecision && (
          <div className={shownDecision.approved ? successBox : warnBox} data-testid="push-decision">
            {shownDecision.text}
          </div>
        )}
        </div>

        <section className="space-y-2">
          <div className="flex items-center justify-between">
            <h3 className="text-sm font-semibold">Destination Supervisor</h3>
            <button
              type="button"
              title="Rescan the LAN"
              aria-label="Rescan the LAN"
              disabled={busy}
              onClick={() => void scan()}
              className="rounded p-1 hover:bg-slate-100 disabled:opacity-50 dark:hover:bg-slate-700"
            >
              <RefreshCw size={16} className={busy ? "animate-spin" : ""} />
            </button>
          </div>
          {nodes.length === 0 ? (
            <p className="text-sm text-slate-500 dark:text-slate-400" data-testid="push-nodes-empty">
              {busy ? "Scanning the LAN…" : "No supervisors found on the network yet. Make sure a Supervisor app is running, then rescan."}
            </p>
          ) : (
            <ul className="space-y-1" data-testid="push-nodes">
              {nodes.map((n) => {
                const isSelected = n.url === selected;
                return (
                  <li key={n.url}>
                    <button
                      type="button"
                      onClick={() => setSelected(n.url)}
                      aria-pressed={isSelected}
                      className={
                        "flex w-full items-center gap-3 rounded-lg border px-3 py-2 text-left " +
                        (isSelected ? "border-blue-500 bg-blue-50 dark:bg-blue-950" : "border-slate-200 hover:bg-slate-50 dark:border-slate-700 dark:hover:bg-slate-900")
                      }
                    >
                      <Server size={16} className="shrink-0" />
                      <span className="min-w-0 flex-1">
                        <span className="block font-medium">{n.name}</span>
                        <span className="block text-xs text-slate-500 dark:text-slate-400">{n.ip}</span>
                      </span>
                      {isSelected && <Check size={16} className="text-blue-600" />}
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
          <div className="flex gap-2">
            <input
              id="push-manual-address"
              className={input}
              placeholder="Manual address (ws://host:7071) — optional"
              value={manual}
              onChange={(event) => setManual(event.target.value)}
            />
            <button type="button" className={secondaryButton} disabled={busy} onClick={() => void chooseManual()}>
              Use
            </button>
          </div>
        </section>

        <div className="flex flex-wrap items-center gap-x-3 gap-y-2 text-sm">
          <span className="flex items-center gap-1 text-slate-600 dark:text-slate-300" data-testid="push-device">
            <Lock size={14} /> device {status?.deviceId ?? "—"}
          </span>
          {node && (
            <span className="flex items-center gap-1 text-slate-600 dark:text-slate-300">
              <Radio size={14} /> {node.name}
            </span>
          )}
          {/* The two link tools move to the next line together, never one alone or broken. */}
          <span className="ml-auto flex gap-2 whitespace-nowrap" data-testid="push-link-tools">
            <button type="button" className={secondaryButton + " !px-3 !py-1"} disabled={busy} onClick={() => void diagnose()}>
              <Stethoscope size={14} /> Run connection diagnostics
            </button>
            <button type="button" className={secondaryButton + " !px-3 !py-1"} disabled={busy} onClick={() => void resetPin()}>
              reset pin
            </button>
          </span>
        </div>

        {report && (
          <div className="space-y-1 rounded-lg bg-slate-50 p-3 text-sm dark:bg-slate-900" data-testid="push-report">
            {report.layers.map((layer, index) => (
              <div key={index} className="flex items-start gap-2" data-testid="push-report-layer">
                {layer.ok ? <CircleCheck size={14} className="mt-0.5 shrink-0 text-green-600" /> : <TriangleAlert size={14} className="mt-0.5 shrink-0 text-red-600" />}
                <span className="font-mono uppercase">{layer.step}</span>
                <span className="min-w-0 break-words">{layer.detail}</span>
              </div>
            ))}
            <p className="pt-1 font-medium" data-testid="push-report-summary">
              {report.summary}
            </p>
          </div>
        )}

        <section className="space-y-2">
          <h3 className="text-sm font-semibold">Datasets to Send</h3>
          <DatasetToggle chosen={sendStats} onToggle={() => setSendStats((v) => !v)} title="Stats Snapshot" subtitle={statsLine} />
          <DatasetToggle chosen={sendCerts} onToggle={() => setSendCerts((v) => !v)} title="Training Certifications" subtitle={certsLine} />
        </section>

        <footer className="flex flex-wrap items-center justify-end gap-2 border-t border-slate-200 pt-4 dark:border-slate-700">
          <button
            type="button"
            className={secondaryButton + " mr-auto"}
            title="Save an email-able stats file for supervisors who can't receive a LAN push"
            disabled={busy}
            onClick={() => void exportForEmail()}
          >
            {busy ? <LoaderCircle size={16} className="animate-spin" /> : <Download size={16} />} Export for Email
          </button>
          <button type="button" className={secondaryButton} disabled={busy} onClick={onClose}>
            Cancel
          </button>
          <button type="button" className={primaryButton} disabled={busy || selected === ""} onClick={() => void push()}>
            {busy ? <LoaderCircle size={16} className="animate-spin" /> : <ArrowUp size={16} />} Push
          </button>
        </footer>
      </div>
    </DialogFrame>
  );
}
