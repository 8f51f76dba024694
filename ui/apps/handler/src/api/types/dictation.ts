// The speech model and transcripts.

export interface ModelStatus {
  present: boolean;
  path: string;
  size_bytes: number;
  /** The size the downloaded model should have. */
  expected_bytes: number;
}

export interface TranscriptResult {
  text: string;
}
