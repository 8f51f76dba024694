// Outside-service windows and their stored log-ins.

export interface ResourceCredentialStatus {
  has_credentials: boolean;
  email: string | null;
}

/** Where a service window stands over the page, in page pixels. */
export interface ResourceBounds {
  x: number;
  y: number;
  width: number;
  height: number;
}
