"use strict";
// The download page: saves the build's launcher as KEY$USER$PASSWORD$.exe, the name put together
// here. The password goes into that name alone: into no request, storage, cookie or address.
// The name is checked as the provider's tool checks the copies it issues (a table of cases holds
// both to the same rules); the launcher is saved only when its SHA-256 is the one the build's
// description gives.

// Longest name the browser saves a file under, in UTF-16 code units: Windows allows 255, and the
// browser writes the file as NAME.crdownload until it is whole (Chromium, where the file system
// holds names of 255 bytes, saves a name of 244 bytes and cancels one of 245).
const longestFileName = 255 - ".crdownload".length;
const forbiddenInFileName = '\\/:*?"<>|';

function copyName(key, userName, password) {
    return key + "$" + userName + "$" + password + "$.exe";
}

function isControl(codePoint) {
    return codePoint < 0x20 || codePoint === 0x7f;
}

// Characters the browser replaces by "_" wherever they stand in a download's name: formatting
// characters, of which Windows-1251 holds the soft hyphen (the others are outside it).
function changedByBrowser(character) {
    return /\p{Cf}/u.test(character);
}

function forbiddenInName(character) {
    return isControl(character.codePointAt(0)) || forbiddenInFileName.includes(character);
}

// Whether the launcher's code page, Windows-1251, holds the character (windows-1251.js lists
// the characters beyond ASCII).
function inWindows1251(character) {
    return character.codePointAt(0) < 0x80 || windows1251Characters.includes(character);
}

// The problems of one field ("user" or "password"), as the provider's tool finds them: each
// character counts once, and positions count characters, not UTF-16 units. The password's
// problems carry positions only, never its characters.
function checkField(field, value) {
    if (value === "") return [{field, kind: "empty"}];
    const separators = [], forbidden = [], outside = [], notInName = [], changed = [];
    Array.from(value).forEach((character, index) => {
        const found = {character, position: index + 1};
        if (character === "$") separators.push(found);
        else if (forbiddenInName(character)) forbidden.push(found);
        else if (!inWindows1251(character)) outside.push(found);
        else if (changedByBrowser(character)) changed.push(found);
        if (character === "$" || forbiddenInName(character)) notInName.push(found);
    });
    const positions = (list) => list.map((found) => found.position);
    const characters = (list) => [...new Set(list.map((found) => found.character))];
    const problems = [];
    if (field === "password") {
        if (notInName.length) problems.push({field, kind: "not-in-name", positions: positions(notInName)});
        if (outside.length) problems.push({field, kind: "cp1251", positions: positions(outside)});
        if (changed.length) problems.push({field, kind: "browser", positions: positions(changed)});
        return problems;
    }
    if (separators.length) problems.push({field, kind: "dollar"});
    if (forbidden.length) problems.push({field, kind: "forbidden", characters: characters(forbidden)});
    if (outside.length) problems.push({field, kind: "cp1251", characters: characters(outside)});
    if (changed.length) problems.push({field, kind: "browser", characters: characters(changed)});
    return problems;
}

// Every problem of the copy's name at once: [{field, kind, ...}], empty when it can be saved.
function checkCopyName(key, userName, password) {
    const problems = key === "" ? [{field: "profile", kind: "empty"}] : [];
    problems.push(...checkField("user", userName), ...checkField("password", password));
    const length = copyName(key, userName, password).length;
    if (length > longestFileName) problems.push({field: "name", kind: "length", length});
    return problems;
}

function codePointText(character) {
    return "U+" + character.codePointAt(0).toString(16).toUpperCase().padStart(4, "0");
}

function quoted(characters) {
    return characters.map((character) => isControl(character.codePointAt(0))
        ? "управляющий символ (" + codePointText(character) + ")"
        : "«" + character + "» (" + codePointText(character) + ")").join(", ");
}

// "3-й символ пароля" or "2-й, 5-й и 7-й символы пароля".
function passwordPositions(positions) {
    const list = positions.map((position) => position + "-й");
    const joined = list.length === 1 ? list[0] : list.slice(0, -1).join(", ") + " и " + list[list.length - 1];
    return joined + (list.length === 1 ? " символ пароля" : " символы пароля");
}

const fieldNames = {user: "Имя пользователя", password: "Пароль"};

// The problem as the customer reads it, naming its field.
function problemText(problem) {
    const one = problem.positions && problem.positions.length === 1;
    switch (problem.field + ":" + problem.kind) {
    case "profile:empty": return "Выберите редакцию.";
    case "user:empty": return "Введите имя пользователя.";
    case "password:empty": return "Введите пароль.";
    case "user:dollar": return "Имя пользователя содержит «$»: этот знак разделяет части имени файла.";
    case "user:forbidden":
        return "Имя пользователя содержит " + quoted(problem.characters) +
            ": Windows не допускает в имени файла \\ / : * ? \" < > | и управляющие символы.";
    case "user:cp1251":
        return "Имя пользователя содержит символы, которых нет в кодировке Windows-1251: " + quoted(problem.characters) +
            ". Программа запуска прочтёт их как «?» или как похожие буквы, и сервер получит другое имя пользователя.";
    case "password:not-in-name":
        return passwordPositions(problem.positions) + (one ? " недопустим" : " недопустимы") +
            " в имени файла: «$» разделяет части имени, а Windows не допускает \\ / : * ? \" < > | и управляющие символы.";
    case "password:cp1251":
        return passwordPositions(problem.positions) + (one ? " не входит" : " не входят") +
            " в кодировку Windows-1251. Программа запуска прочтёт " + (one ? "его" : "их") +
            " как «?» или как похожую букву, и сервер получит другой пароль.";
    case "user:browser":
        return "Имя пользователя содержит " + quoted(problem.characters) +
            ": браузер заменит этот знак в имени файла на «_», и программа запуска прочтёт другое имя пользователя.";
    case "password:browser":
        return passwordPositions(problem.positions) + (one ? " — невидимый знак, который" : " — невидимые знаки, которые") +
            " браузер заменит в имени файла на «_», и программа запуска прочтёт другой пароль.";
    case "name:length":
        return "Имя файла получается длиной " + problem.length + " символов, а браузер сохраняет файл с именем не длиннее " +
            longestFileName + " символов. Сократите имя пользователя или пароль.";
    }
}

function hex(buffer) {
    return Array.from(new Uint8Array(buffer), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

const page = {};

function showProblems(texts) {
    page.problems.replaceChildren(...texts.map((text) => {
        const line = document.createElement("p");
        line.textContent = text;
        return line;
    }));
}

function say(text) {
    page.status.textContent = text;
}

// The build's description, read anew for each download: after a renewal the page offers the new
// build (the launcher it named before stays on the server until the next renewal).
async function readDescription() {
    const response = await fetch("build.json", {cache: "no-cache"});
    if (!response.ok) throw new Error("description " + response.status);
    return response.json();
}

function fillEditions(description) {
    const choose = document.createElement("option");
    choose.value = "";
    choose.textContent = "Выберите редакцию";
    page.edition.replaceChildren(choose, ...description.profiles.map((profile) => {
        const option = document.createElement("option");
        option.value = profile.key;
        option.textContent = profile.display_name;
        return option;
    }));
    page.edition.disabled = false;
    selectEditionOfLink();
}

// A link can choose the edition: .../#VORKA_8_Online.
function selectEditionOfLink() {
    let wanted = "";
    try {
        wanted = decodeURIComponent(location.hash.slice(1));
    } catch (error) {
        return;  // no key of ours
    }
    if (wanted !== "" && Array.from(page.edition.options).some((option) => option.value === wanted)) {
        page.edition.value = wanted;
    }
}

// Fetches the launcher the description names; its bytes only when size and SHA-256 are the
// described ones. Each failure is said as the customer can act on it.
async function fetchLauncher(launcher) {
    let response;
    try {
        response = await fetch(encodeURIComponent(launcher.file));
    } catch (error) {
        throw new Error("Не удалось связаться с сервером. Проверьте подключение к интернету и попробуйте ещё раз.");
    }
    if (!response.ok) {
        throw new Error("Не удалось загрузить программу запуска: сервер ответил " + response.status +
            ". Попробуйте ещё раз позже; если ошибка повторится, сообщите в службу поддержки.");
    }
    let bytes;
    try {
        bytes = await response.arrayBuffer();
    } catch (error) {
        throw new Error("Загрузка программы запуска прервалась. Попробуйте ещё раз.");
    }
    const digest = bytes.byteLength === launcher.size ? hex(await crypto.subtle.digest("SHA-256", bytes)) : "";
    if (digest !== launcher.sha256) {
        throw new Error("Загруженная программа запуска не совпадает с опубликованной (её контрольная сумма SHA-256 " +
            "другая), поэтому файл не сохранён. Обновите страницу и попробуйте ещё раз; если ошибка повторится, " +
            "сообщите в службу поддержки.");
    }
    return bytes;
}

function saveAs(bytes, name) {
    const address = URL.createObjectURL(new Blob([bytes], {type: "application/octet-stream"}));
    const link = document.createElement("a");
    link.href = address;
    link.download = name;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    // The browser reads the blob after the click; it goes with the page, or a minute later.
    setTimeout(() => URL.revokeObjectURL(address), 60000);
}

async function save(event) {
    event.preventDefault();
    const key = page.edition.value, userName = page.user.value, password = page.password.value;
    const problems = checkCopyName(key, userName, password);
    showProblems(problems.map(problemText));
    for (const [field, input] of [["profile", page.edition], ["user", page.user], ["password", page.password]]) {
        const invalid = problems.some((problem) => problem.field === field || problem.field === "name");
        if (invalid) input.setAttribute("aria-invalid", "true");
        else input.removeAttribute("aria-invalid");
    }
    say("");
    if (problems.length) {
        const first = problems[0].field;
        (first === "profile" ? page.edition : first === "password" ? page.password : page.user).focus();
        return;
    }
    if (!window.isSecureContext || !crypto.subtle) {
        showProblems(["Страница открыта не по защищённому адресу (https://), и браузер не даёт проверить программу " +
            "запуска, поэтому файл не сохранён. Откройте эту страницу по адресу, который начинается с https://."]);
        return;
    }
    page.save.disabled = true;
    say("Загрузка программы запуска…");
    try {
        let description;
        try {
            description = await readDescription();
        } catch (error) {
            throw new Error("Не удалось загрузить описание программы запуска с сервера. Попробуйте ещё раз позже.");
        }
        const bytes = await fetchLauncher(description.launcher);
        saveAs(bytes, copyName(key, userName, password));
        say("Готово: файл " + copyName(key, userName, "********") + " сохранён в папку загрузок.");
    } catch (error) {
        say("");
        showProblems([error.message]);
    } finally {
        page.save.disabled = false;
    }
}

function togglePassword() {
    const shown = page.password.type === "text";
    page.password.type = shown ? "password" : "text";
    page.showPassword.setAttribute("aria-pressed", String(!shown));
    page.showPassword.textContent = shown ? "Показать" : "Скрыть";
}

async function start() {
    for (const id of ["order", "edition", "user", "password", "problems", "save", "status"]) {
        page[id] = document.getElementById(id);
    }
    page.showPassword = document.getElementById("show-password");
    page.order.addEventListener("submit", save);
    page.showPassword.addEventListener("click", togglePassword);
    window.addEventListener("hashchange", selectEditionOfLink);
    try {
        fillEditions(await readDescription());
    } catch (error) {
        showProblems(["Не удалось загрузить список редакций с сервера. Обновите страницу позже."]);
    }
}

start();
