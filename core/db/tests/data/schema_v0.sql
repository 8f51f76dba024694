-- A handler.db as an early release left it (schema version 0): the tables
-- that later releases widened, without the columns they added.
CREATE TABLE users (
    id TEXT PRIMARY KEY,
    username TEXT UNIQUE NOT NULL,
    password_hash TEXT NOT NULL,
    full_name TEXT NOT NULL,
    role TEXT NOT NULL CHECK(role IN ('supervisor', 'handler', 'fundraiser')),
    badge_number TEXT,
    k9_name TEXT,
    k9_breed TEXT,
    k9_certification TEXT,
    created_at TEXT NOT NULL,
    is_active INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE teams (
    id TEXT PRIMARY KEY,
    handler_id TEXT,
    handler_name TEXT NOT NULL,
    k9_name TEXT NOT NULL,
    photo_path TEXT,
    breed TEXT,
    k9_birthdate TEXT,
    k9_purchase_date TEXT,
    supplier_info TEXT,
    status TEXT NOT NULL DEFAULT 'training' CHECK(status IN ('active', 'training', 'retired')),
    specialties TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    FOREIGN KEY(handler_id) REFERENCES users(id) ON DELETE SET NULL
);
CREATE TABLE patrol_searches (
    id TEXT PRIMARY KEY,
    team_id TEXT NOT NULL,
    handler_id TEXT NOT NULL,
    activity_date TEXT NOT NULL,
    case_number TEXT,
    environment TEXT NOT NULL,
    locate INTEGER NOT NULL,
    guard_and_bark INTEGER NOT NULL DEFAULT 0,
    surrender INTEGER NOT NULL DEFAULT 0,
    apprehension INTEGER NOT NULL DEFAULT 0,
    notes TEXT,
    created_at TEXT NOT NULL,
    FOREIGN KEY(team_id) REFERENCES teams(id) ON DELETE CASCADE,
    FOREIGN KEY(handler_id) REFERENCES users(id) ON DELETE CASCADE
);
CREATE TABLE training_sites (
    id TEXT PRIMARY KEY,
    site_name TEXT NOT NULL,
    address TEXT NOT NULL,
    contact_name TEXT,
    contact_phone TEXT,
    contact_email TEXT,
    training_types TEXT NOT NULL,
    notes TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE reports (
    id TEXT PRIMARY KEY,
    case_number TEXT NOT NULL,
    report_types TEXT NOT NULL,
    content TEXT,
    images TEXT,
    handler_id TEXT NOT NULL,
    handler_name TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE linked_reports (
    id TEXT PRIMARY KEY,
    source_device_id TEXT NOT NULL,
    handler_name TEXT NOT NULL,
    k9_name TEXT,
    badge TEXT,
    month TEXT NOT NULL,
    metrics_json TEXT NOT NULL,
    pdf_base64 TEXT,
    approved_at TEXT NOT NULL,
    UNIQUE(source_device_id, month)
);
INSERT INTO users VALUES ('u1', 'old', 'x', 'Old Handler', 'handler', NULL, NULL, NULL, NULL, '2023-01-01T00:00:00+00:00', 1);
INSERT INTO teams (id, handler_id, handler_name, k9_name, created_at, updated_at)
    VALUES ('t1', 'u1', 'Old Handler', 'Rex', '2023-01-01T00:00:00+00:00', '2023-01-01T00:00:00+00:00');
INSERT INTO patrol_searches (id, team_id, handler_id, activity_date, environment, locate, created_at)
    VALUES ('p1', 't1', 'u1', '2023-02-01', 'building', 1, '2023-02-01T00:00:00+00:00');
INSERT INTO training_sites (id, site_name, address, training_types, created_at, updated_at)
    VALUES ('s1', 'Yard', '1 Road', '["tracking"]', '2023-01-01T00:00:00+00:00', '2023-01-01T00:00:00+00:00');
INSERT INTO linked_reports (id, source_device_id, handler_name, month, metrics_json, approved_at)
    VALUES ('l1', 'dev', 'Old Handler', '2023-01', '{}', '2023-02-01T00:00:00+00:00');
