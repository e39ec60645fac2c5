"use strict";
// The download page in Debian's Chromium (headless, driven by puppeteer-core) behind Debian's
// nginx, which serves the folder ./vorka page writes with the README's own server block, on the
// loopback with a port that was free.
//   node page_test.js SCENARIO SOURCE_DIR VORKA_PROVIDER LAUNCHER RENEWED_LAUNCHER TRUST_TOOL
// SCENARIO: names, failures, renewal, privacy, headers; or screenshot=PNG, which saves a picture
// of the page for the README.
const {execFile, execFileSync, spawn} = require("child_process");
const crypto = require("crypto");
const fs = require("fs");
const net = require("net");
const os = require("os");
const path = require("path");
const {promisify} = require("util");
const puppeteer = require("puppeteer-core");

const [scenario, sourceDir, provider, launcher, renewedLauncher, trustTool] = process.argv.slice(2);
// Long enough for a machine under a load of 50; nothing here is timed.
const patience = 90000;
const work = fs.mkdtempSync(path.join(os.tmpdir(), "vorka-page-test-"));
const site = path.join(work, "site");
const downloads = path.join(work, "downloads");
fs.mkdirSync(downloads);

let failed = 0;
function fail(message) {
    console.error("FAIL: " + message);
    failed++;
}
function check(condition, message) {
    if (!condition) fail(message);
}

async function writePage(exe) {
    const {stdout} = await promisify(execFile)(provider, ["page", "--launcher", exe, "--trust-tool", trustTool,
        "--page-files", path.join(sourceDir, "page"), "--out", site]);
    return stdout;
}

function servedLauncher() {
    return JSON.parse(fs.readFileSync(path.join(site, "build.json"), "utf8")).launcher.file;
}

// The table of names that the provider's check is tested against too.
function nameCases() {
    const unescape = (field) => {
        let text = "";
        let last = "";
        for (let i = 0; i < field.length;) {
            const escape = /^\\(t|\\|x\{([0-9A-Fa-f]+)\}|\*\{([0-9]+)\})/.exec(field.slice(i));
            if (!escape) {
                last = String.fromCodePoint(field.codePointAt(i));
                text += last;
                i += last.length;
                continue;
            }
            if (escape[3]) {
                text += last.repeat(Number(escape[3]) - 1);
            } else {
                last = escape[1] === "t" ? "\t" : escape[1] === "\\" ? "\\" : String.fromCodePoint(parseInt(escape[2], 16));
                text += last;
            }
            i += escape[0].length;
        }
        return text;
    };
    return fs.readFileSync(path.join(__dirname, "copy-name-cases.tsv"), "utf8").split("\n")
        .filter((line) => line !== "" && !line.startsWith("#"))
        .map((line) => {
            const [key, user, password, problems] = line.split("\t");
            return {line, key: unescape(key), user: unescape(user), password: unescape(password), problems};
        });
}

// The README's server block, with the test's port, certificate and folder put in. Every place
// the README leaves to the provider must be found in it exactly once.
function serverBlock(port, certificate, key) {
    const lines = fs.readFileSync(path.join(sourceDir, "README.md"), "utf8").split("\n");
    const start = lines.indexOf("    server {");
    const end = lines.indexOf("    }", start);
    if (start < 0 || end < 0) throw new Error("README.md holds no server block (\"    server {\" to \"    }\")");
    let block = lines.slice(start, end + 1).map((line) => line.slice(4)).join("\n");
    for (const [from, to] of [["listen 443 ssl http2;", `listen 127.0.0.1:${port} ssl http2;`],
        ["listen [::]:443 ssl http2;", ""], ["/etc/ssl/vorka-page/fullchain.pem", certificate],
        ["/etc/ssl/vorka-page/privkey.pem", key], ["root /srv/vorka-page;", `root ${site};`]]) {
        if (block.split(from).length !== 2) throw new Error(`the README's server block no longer holds "${from}" once`);
        block = block.replace(from, to);
    }
    return block;
}

// A port that was free a moment ago: nginx may still lose it to another program, and is then
// started again on another.
function freePort() {
    return new Promise((resolve, reject) => {
        const probe = net.createServer();
        probe.on("error", reject);
        probe.listen(0, "127.0.0.1", () => {
            const {port} = probe.address();
            probe.close(() => resolve(port));
        });
    });
}

function connects(port) {
    return new Promise((resolve) => {
        const socket = net.connect(port, "127.0.0.1", () => {
            socket.destroy();
            resolve(true);
        });
        socket.on("error", () => resolve(false));
    });
}

const children = [];
function stopChildren() {
    for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
}
process.on("exit", stopChildren);
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
    process.on(signal, () => {
        stopChildren();
        process.exit(1);
    });
}

async function startNginx(certificate, key) {
    const prefix = path.join(work, "nginx");
    fs.mkdirSync(prefix, {recursive: true});
    for (let attempt = 1; ; attempt++) {
        const port = await freePort();
        // The test's own: its log of every request, and a slow download where a request asks for
        // one (the renewal while a download runs).
        fs.writeFileSync(path.join(prefix, "nginx.conf"), `
daemon off;
worker_processes 1;
pid ${prefix}/nginx.pid;
error_log stderr crit;
${process.getuid?.() === 0 ? "user root root;  # the test's own user, who alone reads its folder" : ""}
events { worker_connections 64; }
http {
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    client_body_temp_path ${prefix}/client; proxy_temp_path ${prefix}/proxy; fastcgi_temp_path ${prefix}/fastcgi;
    uwsgi_temp_path ${prefix}/uwsgi; scgi_temp_path ${prefix}/scgi;
    log_format everything '$request|$http_referer|$http_cookie|$http_user_agent|$http_authorization';
    access_log ${prefix}/access.log everything;
    map $http_x_vorka_test_rate $test_rate { default 0; slow 16k; }
    limit_rate $test_rate;
${serverBlock(port, certificate, key)}
}
`);
        const nginx = spawn("nginx", ["-p", prefix, "-e", "stderr", "-c", path.join(prefix, "nginx.conf")],
            {stdio: ["ignore", "inherit", "pipe"]});
        children.push(nginx);
        let errors = "";
        nginx.stderr.on("data", (data) => { errors += data; process.stderr.write(data); });
        const deadline = Date.now() + patience;
        while (nginx.exitCode === null && !(await connects(port))) {
            if (Date.now() > deadline) throw new Error("nginx did not answer on port " + port);
            await new Promise((resolve) => setTimeout(resolve, 50));
        }
        if (nginx.exitCode === null) return {port, log: path.join(prefix, "access.log")};
        if (!/Address already in use/.test(errors) || attempt >= 5) throw new Error("nginx ended: " + errors);
    }
}

// A throw-away certificate for 127.0.0.1, which the browser trusts by its key alone.
function makeCertificate() {
    const certificate = path.join(work, "certificate.pem"), key = path.join(work, "key.pem");
    execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
        "-out", certificate, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
    {stdio: "ignore"});
    const spki = crypto.createPublicKey(fs.readFileSync(certificate)).export({type: "spki", format: "der"});
    return {certificate, key, spkiHash: crypto.createHash("sha256").update(spki).digest("base64")};
}

// Chromium as the README's users have it: found on PATH (or named by VORKA_TEST_CHROMIUM).
function chromiumPath() {
    if (process.env.VORKA_TEST_CHROMIUM) return process.env.VORKA_TEST_CHROMIUM;
    for (const folder of (process.env.PATH || "").split(":")) {
        const candidate = path.join(folder, "chromium");
        try {
            fs.accessSync(candidate, fs.constants.X_OK);
            return candidate;
        } catch (error) { /* not in this folder */ }
    }
    throw new Error("no chromium on PATH (./vorka deps installs Debian's)");
}

async function startBrowser(spkiHash) {
    const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--ignore-certificate-errors-spki-list=" + spkiHash];
    // Chromium refuses to start as root with its sandbox; the project's users are not root.
    if (process.getuid?.() === 0) args.push("--no-sandbox");
    const browser = await puppeteer.launch({executablePath: chromiumPath(), headless: true, args,
        userDataDir: path.join(work, "profile"), protocolTimeout: patience, timeout: patience});
    const session = await browser.target().createCDPSession();
    await session.send("Browser.setDownloadBehavior", {behavior: "allow", downloadPath: downloads, eventsEnabled: true});
    const started = new Map();  // guid: the name the page gave
    const finished = new Map();  // guid: "completed" or "canceled"
    const waiters = [];
    session.on("Browser.downloadWillBegin", (event) => started.set(event.guid, event.suggestedFilename));
    session.on("Browser.downloadProgress", (event) => {
        if (event.state === "inProgress") return;
        finished.set(event.guid, event.state);
        waiters.splice(0).forEach((wake) => wake());
    });
    // The name of the next download to end, once its file is whole in the folder: the downloads
    // are taken in the order they ended, also one that ended before it was asked for.
    let taken = 0;
    const nextDownload = async () => {
        const deadline = Date.now() + patience;
        while (finished.size <= taken) {
            if (Date.now() > deadline) throw new Error("no download ended");
            await new Promise((resolve) => { waiters.push(resolve); setTimeout(resolve, 1000); });
        }
        const guid = [...finished.keys()][taken++];
        if (finished.get(guid) !== "completed") throw new Error("the download " + started.get(guid) + " was " + finished.get(guid));
        return started.get(guid);
    };
    return {browser, started, nextDownload};
}

async function openPage(browser, base, hash = "") {
    const page = await browser.newPage();
    page.setDefaultTimeout(patience);
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    // The page has no icon (the browser asks for one), and the headers scenario asks for a file it must not get.
    page.on("console", (message) => {
        const source = message.location().url || "";
        if (message.type() === "error" && !/\/(favicon\.ico|\.vorka-page\.lock)$/.test(source)) {
            errors.push(message.text() + " " + source);
        }
    });
    await page.goto(base + "/" + hash);
    await page.waitForFunction(() => !document.getElementById("edition").disabled ||
        document.querySelector("#problems p") !== null);
    const problems = await problemsShown(page);
    if (problems.length) throw new Error("the page did not start: " + problems.join(" / ") + " " + errors.join(" / "));
    return {page, errors};
}

// Fills the form in and presses the button, as a script would: the table's names hold
// characters no keyboard types.
async function submit(page, key, user, password) {
    await page.evaluate((key, user, password) => {
        document.getElementById("edition").value = key;
        document.getElementById("user").value = user;
        document.getElementById("password").value = password;
    }, key, user, password);
    await page.click("#save");
}

async function problemsShown(page) {
    return page.$$eval("#problems p", (lines) => lines.map((line) => line.textContent));
}

function sameBytes(file, exe) {
    return fs.readFileSync(file).equals(fs.readFileSync(exe));
}

const fieldWords = {profile: /редакц/i, user: /имя пользователя/i, password: /парол/i, name: /имя файла/i};

// Every name of the table: the page's check finds what the provider's does; a name it takes is
// saved under exactly that name, with the build's bytes; one it refuses saves nothing and says
// each problem, naming its field and never quoting the password.
async function names(browser, nextDownload, started, base) {
    const {page, errors} = await openPage(browser, base);
    const cases = nameCases();
    const found = await page.evaluate((cases) => cases.map((c) => checkCopyName(c.key, c.user, c.password)
        .map((p) => p.field + ":" + p.kind + (p.positions ? "@" + p.positions.join(",") : "")).join(" ") || "-"), cases);
    cases.forEach((c, i) => check(found[i] === c.problems.replaceAll("page/", ""), `the page finds "${found[i]}" for: ${c.line}`));
    const saved = [];
    for (const c of cases) {
        const shown = started.size;
        await submit(page, c.key, c.user, c.password);
        if (c.problems === "-") {
            const name = await nextDownload();
            const expected = c.key + "$" + c.user + "$" + c.password + "$.exe";
            check(name === expected, `saved as "${name}", not "${expected}"`);
            check(fs.existsSync(path.join(downloads, expected)) && sameBytes(path.join(downloads, expected), launcher),
                `the folder holds "${expected}" with the build's bytes: ${fs.readdirSync(downloads).join(" / ")}`);
            check((await problemsShown(page)).length === 0, "a saved name shows no problem: " + c.line);
            saved.push(expected);
            continue;
        }
        const shownProblems = await problemsShown(page);
        const expected = c.problems.replaceAll("page/", "").split(" ");
        check(shownProblems.length === expected.length, `${expected.length} messages for: ${c.line}: ${shownProblems.join(" / ")}`);
        expected.forEach((problem, i) => check(fieldWords[problem.split(":")[0]].test(shownProblems[i] || ""),
            `the message for ${problem} names its field: ${shownProblems[i]}`));
        if (c.password.length >= 3) {
            check(!shownProblems.some((text) => text.includes(c.password)), "a message quotes the password: " + c.line);
        }
        check(started.size === shown, "a refused name starts a download: " + c.line);
    }

    // With the keyboard alone, the edition chosen by the link; the password shown and hidden.
    const keyboard = (await openPage(browser, base, "#VORKA_8_Online")).page;
    await keyboard.keyboard.press("Tab");
    check(await keyboard.evaluate(() => document.activeElement.id === "edition" &&
        document.activeElement.value === "VORKA_8_Online"), "the link chooses the edition, which takes the focus first");
    await keyboard.keyboard.press("Tab");
    await keyboard.keyboard.type("Пётр");
    await keyboard.keyboard.press("Tab");
    await keyboard.keyboard.type("тайна 1");
    await keyboard.keyboard.press("Tab");
    await keyboard.keyboard.press("Space");
    check(await keyboard.evaluate(() => document.getElementById("password").type === "text" &&
        document.getElementById("show-password").getAttribute("aria-pressed") === "true"), "the button shows the password");
    await keyboard.keyboard.press("Enter");
    check(await keyboard.evaluate(() => document.getElementById("password").type === "password"), "pressed again, it hides it");
    await keyboard.focus("#password");
    await keyboard.keyboard.press("Enter");
    const name = await nextDownload();
    check(name === "VORKA_8_Online$Пётр$тайна 1$.exe", "typed and sent with Enter, saved as " + name);
    check((await keyboard.$eval("#status", (status) => status.textContent)).includes("VORKA_8_Online$Пётр$********$.exe"),
        "the status names the saved file, its password masked");
    // What screen readers announce: the labels of the fields, and the regions of the messages.
    check(await keyboard.evaluate(() => ["edition", "user", "password"].every((id) =>
        document.querySelector(`label[for="${id}"]`)) && document.getElementById("problems").getAttribute("role") === "alert" &&
        document.getElementById("status").getAttribute("role") === "status"), "labels, alert and status");
    check(await keyboard.evaluate(() => document.querySelector('a[href="vorka-trust.exe"]') !== null), "a link to vorka-trust.exe");
    check(errors.length === 0, "the page reports errors: " + errors.join(" / "));
    const left = fs.readdirSync(downloads).sort();
    const wanted = [...saved, name].sort();
    check(JSON.stringify(left) === JSON.stringify(wanted), "the downloads are the saved names alone: " + left.join(" / "));
}

// A launcher on the server that is not the described one, or none, is said and saves nothing;
// the build as described saves again.
async function refusedLaunchers(browser, nextDownload, started, base) {
    const {page} = await openPage(browser, base);
    await page.setCacheEnabled(false);  // each case reads the server's file anew
    const exe = path.join(site, servedLauncher());
    const original = fs.readFileSync(exe);
    const replace = (bytes) => {
        fs.writeFileSync(exe + ".new", bytes);
        fs.renameSync(exe + ".new", exe);
    };
    const changed = Buffer.from(original);
    changed[changed.length >> 1] ^= 1;
    for (const [what, setUp, message] of [
        ["a changed byte", () => replace(changed), /SHA-256/],
        ["a cut file", () => replace(original.subarray(0, original.length - 512)), /SHA-256/],
        ["no file", () => fs.unlinkSync(exe), /404/],
    ]) {
        setUp();
        const before = started.size;
        await submit(page, "VORKA_8", "u", "p");
        await page.waitForFunction(() => !document.getElementById("save").disabled &&
            (document.querySelector("#problems p") !== null || document.getElementById("status").textContent !== ""));
        check(await page.$eval("#status", (status) => status.textContent === ""), what + ": the page says it saved a file");
        const shown = (await problemsShown(page)).join(" / ");
        check(message.test(shown) && /не сохранён|Не удалось/.test(shown), `${what}: the page says ${shown}`);
        check(started.size === before, what + ": something was saved");
    }
    replace(original);
    await submit(page, "VORKA_8", "u", "p");
    const name = await nextDownload();
    check(name === "VORKA_8$u$p$.exe" && sameBytes(path.join(downloads, name), launcher), "the described build saves: " + name);
}

// ./vorka page after a renewal, while a download runs: the download ends whole with the build it
// began with, the next one takes the new build, and the earlier launcher stays until a later run.
async function renewal(browser, nextDownload, started, base) {
    const {page} = await openPage(browser, base);
    const earlier = servedLauncher();
    const client = await page.createCDPSession();
    await client.send("Network.enable");
    let responded, renewed = 0, finished = 0, requestId = "";
    const response = new Promise((resolve) => { responded = resolve; });
    client.on("Network.responseReceived", (event) => {
        if (event.response.url.endsWith("/" + earlier)) {
            requestId = event.requestId;
            responded();
        }
    });
    client.on("Network.loadingFinished", (event) => { if (event.requestId === requestId) finished = Date.now(); });
    await page.setExtraHTTPHeaders({"X-Vorka-Test-Rate": "slow"});
    await submit(page, "VORKA_8", "renewal", "p1");
    await response;
    const report = await writePage(renewedLauncher);
    renewed = Date.now();
    check(report.includes(earlier + ", kept for downloads that began before"), "the run says it kept the earlier launcher: " + report);
    check(servedLauncher() !== earlier, "the description names the renewed build");
    const first = await nextDownload();
    check(finished === 0 || finished > renewed, "the download ended before the renewal did: the test shows nothing");
    check(sameBytes(path.join(downloads, first), launcher), "the download that began before is the earlier build, whole");
    await page.setExtraHTTPHeaders({});
    await submit(page, "VORKA_8", "renewal", "p2");
    const second = await nextDownload();
    check(sameBytes(path.join(downloads, second), renewedLauncher), "a download after the renewal is the renewed build");
    check(fs.existsSync(path.join(site, earlier)), "the earlier launcher stays until a later run");
    await writePage(renewedLauncher);
    check(!fs.existsSync(path.join(site, earlier)), "a later run removes the earlier launcher");
    // What a web server's user reads, and nothing left of the writing.
    const served = fs.readdirSync(site).sort();
    const wanted = [".vorka-page.lock", "build.json", "index.html", "page.css", "page.js", servedLauncher(),
        "vorka-trust.exe", "windows-1251.js"].sort();
    check(JSON.stringify(served) === JSON.stringify(wanted), "the folder holds: " + served.join(" "));
    for (const name of served.filter((name) => !name.startsWith("."))) {
        check((fs.statSync(path.join(site, name)).mode & 0o777) === 0o644, name + " is not readable by everyone (0644)");
    }
    check((fs.statSync(site).mode & 0o777) === 0o755, "the folder is not 0755");
}

// The password reaches no request (address, headers, body), no log of the server's, no storage
// and not the address of the page; it is in the saved file's name alone.
async function privacy(browser, nextDownload, started, base, log) {
    const password = "Тайна-7319!";
    const forms = [password, encodeURIComponent(password), encodeURIComponent(password).toLowerCase(),
        Buffer.from(password).toString("base64"), Buffer.from(password).toString("latin1")];
    const {page} = await openPage(browser, base, "#VORKA_8");
    const seen = [];
    const client = await page.createCDPSession();
    await client.send("Network.enable");
    client.on("Network.requestWillBeSent", (event) =>
        seen.push(JSON.stringify([event.request.url, event.request.headers, event.request.postData || ""])));
    client.on("Network.requestWillBeSentExtraInfo", (event) => seen.push(JSON.stringify(event.headers)));
    page.on("request", (request) => seen.push(JSON.stringify([request.url(), request.headers(), request.postData() || ""])));
    await page.focus("#user");
    await page.keyboard.type("privacy");
    await page.focus("#password");
    await page.keyboard.type(password);
    await page.click("#show-password");
    await page.click("#show-password");
    await page.focus("#password");
    await page.keyboard.press("Enter");
    const name = await nextDownload();
    check(name === "VORKA_8$privacy$" + password + "$.exe", "the password is in the saved file's name: " + name);
    // Once more after a refusal: the second click sends the same requests again.
    await submit(page, "VORKA_8", "privacy", password + "$");
    await submit(page, "VORKA_8", "privacy2", password);
    await nextDownload();
    const stored = await page.evaluate(async () => JSON.stringify({
        local: Object.entries(localStorage), session: Object.entries(sessionStorage), cookie: document.cookie,
        databases: await indexedDB.databases(), caches: await caches.keys(), address: location.href, history: history.length}));
    check(seen.length >= 4, "the requests were logged: " + seen.length);
    const accessLog = fs.readFileSync(log, "utf8");
    check(accessLog.includes("build.json"), "nginx logged the requests");
    for (const form of forms) {
        check(!seen.some((request) => request.includes(form)), "a request carries the password: " + form);
        check(!accessLog.includes(form), "nginx's log holds the password: " + form);
        check(!stored.includes(form), "the page stores the password: " + form);
    }
    check(JSON.parse(stored).cookie === "" && JSON.parse(stored).local.length === 0 &&
        JSON.parse(stored).session.length === 0, "the page stores nothing: " + stored);
}

// The README's block serves each file with its type, the policy, nosniff and its caching, and
// nothing of the writer's own.
async function headers(browser, nextDownload, started, base) {
    const {page, errors} = await openPage(browser, base);
    const exe = servedLauncher();
    const answers = await page.evaluate(async (files) => {
        const result = {};
        for (const file of files) {
            const response = await fetch(file);
            result[file] = {status: response.status, headers: Object.fromEntries(response.headers)};
        }
        return result;
    }, ["", "page.js", "page.css", "windows-1251.js", "build.json", "vorka-trust.exe", exe, ".vorka-page.lock"]);
    const types = {"": "text/html; charset=utf-8", "page.js": "application/javascript; charset=utf-8",
        "page.css": "text/css; charset=utf-8", "windows-1251.js": "application/javascript; charset=utf-8",
        "build.json": "application/json; charset=utf-8", "vorka-trust.exe": "application/vnd.microsoft.portable-executable",
        [exe]: "application/vnd.microsoft.portable-executable"};
    for (const [file, type] of Object.entries(types)) {
        const answer = answers[file];
        check(answer.status === 200, `/${file}: ${answer.status}`);
        check(answer.headers["content-type"] === type, `/${file} is ${answer.headers["content-type"]}`);
        check(answer.headers["content-security-policy"] === "default-src 'self'", `/${file}: its policy`);
        check(answer.headers["x-content-type-options"] === "nosniff", `/${file}: nosniff`);
        const caching = file === exe ? "public, max-age=31536000, immutable" : "no-cache";
        check(answer.headers["cache-control"] === caching, `/${file}: Cache-Control ${answer.headers["cache-control"]}`);
    }
    check(answers[".vorka-page.lock"].status === 404, "the writer's lock is served");
    check(errors.length === 0, "the page reports errors (its policy refused something?): " + errors.join(" / "));
}

async function screenshot(browser, nextDownload, started, base, log, file) {
    const {page} = await openPage(browser, base, "#VORKA_8_Online");
    await page.setViewport({width: 760, height: 860, deviceScaleFactor: 1});
    await submit(page, "VORKA_8_Online", "Иван Петров", "па роль$");
    await page.screenshot({path: file, fullPage: true});
}

async function main() {
    const scenarios = {names, failures: refusedLaunchers, renewal, privacy, headers};
    const run = scenario.startsWith("screenshot=") ? screenshot : scenarios[scenario];
    if (!run) throw new Error("no scenario " + scenario);
    await writePage(launcher);
    const {certificate, key, spkiHash} = makeCertificate();
    const {port, log} = await startNginx(certificate, key);
    const {browser, started, nextDownload} = await startBrowser(spkiHash);
    try {
        await run(browser, nextDownload, started, `https://127.0.0.1:${port}`, log, scenario.split("=")[1]);
    } finally {
        await browser.close();
    }
}

main().then(() => {
    stopChildren();
    fs.rmSync(work, {recursive: true, force: true});
    process.exit(failed ? 1 : 0);
}, (error) => {
    console.error("FAIL: " + (error.stack || error));
    stopChildren();
    fs.rmSync(work, {recursive: true, force: true});
    process.exit(1);
});
