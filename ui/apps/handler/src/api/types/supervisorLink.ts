// The supervisor link's records as the link commands answer them.
/** This machine's side as a handler. */
export interface LinkStatus {
  connected: boolean;
  nodeId: string | null;
  /** Null until a connect, device id, reset pin or diagnostics handshake has loaded the identity. */
  deviceId: string | null;
}

/** A supervisor's host that answered the LAN scan. */
export interface DiscoveredNode {
  /** "ws://" + ip + ":" + port: the address to connect to. */
  url: string;
  nodeId: string;
  name: string;
  ip: string;
}

/** What the host granted when it accepted the connection. */
export interface SessionInfo {
  nodeId: string;
  role: string;
  deviceId: string;
  granted: string[];
}

export interface PushAck {
  delivered: boolean;
  messageId: string;
}

export interface DiagLayer {
  /** "resolve", "tcp", "ws-hello" or "handshake". */
  step: string;
  ok: boolean;
  detail: string;
}

export interface DiagReport {
  target: string | null;
  layers: DiagLayer[];
  summary: string;
}

/** A report section: a heading and its [label, value] rows. */
export interface SectionInput {
  heading: string;
  rows: [string, string][];
}

export interface ReportArtifactManifest {
  title: string;
  subtitle: string;
  generatedAt: string;
  sectionCount: number;
}

export interface ReportArtifactBody {
  summary: unknown;
  /** The one-page PDF as Base64 text. */
  pdfBase64: string;
}

/** A review ready to be pushed. */
export interface ReportArtifact {
  dtype: string;
  manifest: ReportArtifactManifest;
  body: ReportArtifactBody;
}

/** The supervisor's side. */
export interface HostStatus {
  running: boolean;
  nodeId: string | null;
  name: string | null;
  pendingCount: number;
  connectedSenders: number;
}

/** A pushed item waiting for the supervisor's decision. */
export interface InboxItem {
  messageId: string;
  from: string;
  fromName: string;
  dtype: string;
  manifest: unknown;
  body: unknown;
  receivedAt: string;
}

/** An event the link brings to the page ("supervisor-link:event"). */
export interface LinkEvent {
  /** "push" on the host, "decision" on the handler's machine. */
  kind: string;
  from: unknown;
  messageId: string;
  dtype: string | null;
  manifest: unknown;
  body: unknown;
  /** "approve", or any other text for a returned submission. */
  decision: unknown;
  note: string | null;
}

/**
 * A change of the link's state ("supervisor-link:state"). When the host ends
 * a session while pushes await its decision, `connected` is false and
 * `undecided` counts them.
 */
export interface LinkStateEvent {
  connected?: boolean;
  hosting?: boolean;
  nodeId?: string;
  undecided?: number;
}

/** Who connects: sent to the host with the handshake. */
export interface ConnectIdentity {
  name: string;
  badge: string;
  unit: string;
}
