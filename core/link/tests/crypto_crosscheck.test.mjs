// The link's ECDH, HKDF, AES-256-GCM and ECDSA checked against Node's own
// crypto, an implementation independent of ours, in both directions.
// LINK_CRYPTO_TOOL names the helper built from tools/link_crypto_tool.cpp.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { execFileSync } from 'node:child_process';

const tool = process.env.LINK_CRYPTO_TOOL;

function run(mode, request) {
  return JSON.parse(execFileSync(tool, [mode], { input: JSON.stringify(request) }).toString());
}

function publicJwk(key) {
  const { kty, crv, x, y } = key.export({ format: 'jwk' });
  return { kty, crv, x, y };
}

test('our side derives, seals and signs; Node agrees', () => {
  const node = crypto.generateKeyPairSync('ec', { namedCurve: 'P-256' });
  const challenge = crypto.randomBytes(32).toString('hex');
  const payload = '{"name":"Ada","badge":"","unit":"Rex","nonce":"' + challenge + '"} \u00e9\u2713';
  const text = 'a proof text | with a \u00e9';
  const ours = run('derive', { peerJwk: publicJwk(node.publicKey), challenge, payload, text });

  const ourEphemeral = crypto.createPublicKey({ key: ours.ephJwk, format: 'jwk' });
  const shared = crypto.diffieHellman({ privateKey: node.privateKey, publicKey: ourEphemeral });
  assert.equal(ours.sharedSecret, shared.toString('hex'));

  const key = Buffer.from(crypto.hkdfSync('sha256', shared, Buffer.from(challenge, 'ascii'),
    Buffer.from(ours.label, 'ascii'), 32));
  assert.equal(ours.sessionKey, key.toString('hex'));

  const iv = Buffer.from(ours.envelope.iv, 'hex');
  const data = Buffer.from(ours.envelope.data, 'hex');
  assert.equal(iv.length, 12);
  const decipher = crypto.createDecipheriv('aes-256-gcm', key, iv);
  decipher.setAuthTag(data.subarray(data.length - 16));
  const plain = Buffer.concat([decipher.update(data.subarray(0, data.length - 16)), decipher.final()]);
  assert.equal(plain.toString('utf8'), payload);

  const signer = crypto.createPublicKey({ key: ours.signerJwk, format: 'jwk' });
  const signature = Buffer.from(ours.sig, 'hex');
  assert.equal(signature.length, 64);
  assert.ok(crypto.verify('sha256', Buffer.from(text, 'utf8'), { key: signer, dsaEncoding: 'ieee-p1363' }, signature));
  assert.ok(!crypto.verify('sha256', Buffer.from(text + '.', 'utf8'), { key: signer, dsaEncoding: 'ieee-p1363' }, signature));
});

test('Node seals and signs; our side opens and verifies', () => {
  const node = crypto.generateKeyPairSync('ec', { namedCurve: 'P-256' });
  const key = crypto.randomBytes(32);
  const iv = crypto.randomBytes(12);
  const payload = '{"kind":"decision","note":"gut \u00fcberarbeitet"}';
  const cipher = crypto.createCipheriv('aes-256-gcm', key, iv);
  const data = Buffer.concat([cipher.update(payload, 'utf8'), cipher.final(), cipher.getAuthTag()]);
  const text = 'HALVERN node proof ' + crypto.randomBytes(8).toString('hex');
  const sig = crypto.sign('sha256', Buffer.from(text, 'utf8'), { key: node.privateKey, dsaEncoding: 'ieee-p1363' });
  const request = {
    sessionKey: key.toString('hex'),
    envelope: { iv: iv.toString('hex'), data: data.toString('hex') },
    text,
    sig: sig.toString('hex'),
    signerJwk: publicJwk(node.publicKey),
  };
  const ours = run('open', request);
  assert.equal(ours.payload, payload);
  assert.equal(ours.verified, 'ok');

  // Altered bytes are refused by our side too.
  data[0] ^= 1;
  const tampered = run('open', { ...request, envelope: { iv: iv.toString('hex'), data: data.toString('hex') }, text: text + 'x' });
  assert.equal(tampered.openError, 'decrypt failed: cipher error');
  assert.equal(tampered.verified, 'sig verify failed: signature error');
});
