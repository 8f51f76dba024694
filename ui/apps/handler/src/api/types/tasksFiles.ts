// Tasks that supervisors assign, with their files.

export interface TaskFile {
  id: string;
  task_id: string;
  file_name: string;
  file_path: string;
  file_size: number;
  uploaded_at: string;
}

export interface TaskWithDetails {
  id: string;
  assigned_to: string;
  assigned_to_name: string;
  /** "user", "team" or "unknown". */
  assigned_to_type: string;
  assigned_by: string;
  assigned_by_name: string;
  title: string;
  description: string | null;
  due_date: string;
  is_completed: boolean;
  completed_at: string | null;
  created_at: string;
  /** Newest first. */
  files: TaskFile[];
}

export interface AssigneeOption {
  id: string;
  name: string;
  assignee_type: string;
}

export interface CreateTaskRequest {
  assigned_to: string;
  title: string;
  description?: string;
  due_date: string;
  file_path?: string;
}

export interface UpdateTaskRequest {
  title: string;
  description?: string;
  due_date: string;
  is_completed: boolean;
}
