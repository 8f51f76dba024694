import { invokeCommand } from "./invoke";
import type {
  ConnectIdentity,
  DiagReport,
  DiscoveredNode,
  HostStatus,
  InboxItem,
  LinkStatus,
  PushAck,
  ReportArtifact,
  SectionInput,
  SessionInfo,
} from "./types";

// The supervisor link. These commands act for the machine, not for a user:
// none takes a session token. The host methods are here for completeness;
// no screen of the handler's page calls them.
export const supervisorLinkApi = {
  status: () => invokeCommand<LinkStatus>("supervisor_link_status"),
  scan: () => invokeCommand<DiscoveredNode[]>("supervisor_link_scan"),
  /** An empty address lets the back end look for a host on the LAN. */
  connect: (url: string, identity: ConnectIdentity) =>
    invokeCommand<SessionInfo>("supervisor_link_connect", {
      url: url === "" ? null : url,
      name: identity.name,
      badge: identity.badge,
      unit: identity.unit,
    }),
  push: (dtype: string, manifest: unknown, body: unknown) =>
    invokeCommand<PushAck>("supervisor_link_push", { dtype, manifest, body }),
  disconnect: () => invokeCommand<null>("supervisor_link_disconnect"),
  resetPin: (url: string) => invokeCommand<null>("supervisor_link_reset_pin", { url }),
  deviceId: () => invokeCommand<string>("supervisor_link_device_id"),
  diagnostics: (url: string | null) =>
    invokeCommand<DiagReport>("supervisor_link_diagnostics", { url: url === "" ? null : url }),
  buildReport: (dtype: string, title: string, subtitle: string, sections: SectionInput[]) =>
    invokeCommand<ReportArtifact>("supervisor_link_build_report", { dtype, title, subtitle, sections }),
  hostStart: (name: string) => invokeCommand<HostStatus>("supervisor_link_host_start", { name }),
  hostStatus: () => invokeCommand<HostStatus>("supervisor_link_host_status"),
  hostInbox: () => invokeCommand<InboxItem[]>("supervisor_link_host_inbox"),
  hostDecide: (messageId: string, decision: string, note?: string | null) =>
    invokeCommand<null>("supervisor_link_host_decide", { messageId, decision, note: note ? note : null }),
  hostStop: () => invokeCommand<null>("supervisor_link_host_stop"),
};
