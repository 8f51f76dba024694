// The offense-code table.

export interface Offense {
  id: string;
  jurisdiction: string;
  code: string;
  description: string;
  offense_type: string | null;
  sentencing_exposure: string | null;
  notes: string | null;
  created_by: string | null;
  created_at: string;
  updated_at: string;
}

export interface CreateOffenseRequest {
  jurisdiction: string;
  code: string;
  description: string;
  offense_type?: string;
  sentencing_exposure?: string;
  notes?: string;
}

export interface UpdateOffenseRequest {
  jurisdiction?: string;
  code?: string;
  description?: string;
  offense_type?: string;
  sentencing_exposure?: string;
  notes?: string;
}
