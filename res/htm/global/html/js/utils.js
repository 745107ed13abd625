// The page's channel to the launcher and the helpers every script uses:
// commands, localized texts, links, message boxes and waiting messages.

// A page opened with a fragment ("#" in its address) runs on its own, for
// development: it sends nothing and opens links in a browser window.
function isDebugMode() {
  return window.location.href.indexOf("#") >= 0;
}

// Commands go out one at a time: a form post that follows another too closely
// could replace it before the launcher has seen it. The next one goes when the
// launcher says the last one arrived (cmdArrived), or after CMD_ACK_WAIT_MS when
// it says nothing.
var cmdQueue = [];
var cmdTimer = null;
var CMD_SPACING_MS = 60;
var CMD_ACK_WAIT_MS = 2000;

function pvt_submitCommand(params) {
  var form = document.forms["cmd_form"];
  if (!form) {
    form = document.createElement("form");
    form.setAttribute("name", "cmd_form");
    form.setAttribute("action", "irv_launcher:");
    form.setAttribute("method", "post");
    form.style.display = "none";
    document.body.appendChild(form);
  }
  for (var name in params) {
    if (!Object.prototype.hasOwnProperty.call(params, name)) continue;
    var input = document.createElement("input");
    input.type = "hidden";
    input.name = name;
    // Set as data: quotes, ampersands and angle brackets never touch the markup.
    input.value = params[name] === undefined || params[name] === null ? "" : String(params[name]);
    form.appendChild(input);
  }
  form.submit();
  while (form.firstChild) form.removeChild(form.firstChild);
}

function pvt_sendNextCommand() {
  cmdTimer = null;
  if (!cmdQueue.length) return;
  pvt_submitCommand(cmdQueue.shift());
  cmdTimer = setTimeout(pvt_sendNextCommand, CMD_ACK_WAIT_MS);
}

// Called by the launcher when a command's post has reached it.
function cmdArrived() {
  if (cmdTimer === null) return;
  clearTimeout(cmdTimer);
  cmdTimer = setTimeout(pvt_sendNextCommand, CMD_SPACING_MS);
}

// Sends a command to the launcher: params holds "cmd" and the command's fields.
function doCMD(params) {
  if (isDebugMode()) {
    if (window.console) console.log("command", JSON.stringify(params));
    return;
  }
  cmdQueue.push(params);
  if (!cmdTimer) pvt_sendNextCommand();
}

// The localized text of a key: the element "id_localize_<key>", else the key.
function getLocalized(key) {
  var element = document.getElementById("id_localize_" + key);
  return element ? element.textContent : key;
}

// Opens an address in the user's browser.
function navigate(uri) {
  if (isDebugMode()) {
    window.open(uri, "wnd_debug");
    return;
  }
  doCMD({ cmd: "PCMD_ON_OPEN_URI", uri: uri });
}

// Opens a file of the game folder ("%WORKING_DIR%\\readme.txt").
function navigateLocal(file) {
  if (isDebugMode()) return;
  doCMD({ cmd: "PCMD_ON_OPEN_LOCAL_URI", file: file });
}

function mailTo(addr) {
  if (isDebugMode()) {
    window.open("mailto:" + addr, "wnd_debug");
    return;
  }
  doCMD({ cmd: "PCMD_ON_MAILTO", addr: addr });
}

// The update service's redirect page for a target.
function RedirectTo(target) {
  navigate(Launcher.updateUrl + "/redirect?target=" + target + "&lang=" + Launcher.lang);
}

function RedirectToUrl(url) {
  navigate(url + "?language=" + Launcher.lang);
}

function selectLang(lang) {
  doCMD({ cmd: "PCMD_ON_CHANGE_LANG", lang: lang });
}

function selectContent(content) {
  doCMD({ cmd: "PCMD_ON_CANCEL" });
  doCMD({ cmd: "PCMD_ON_CHANGE_CONTENT", content: content });
}

// Opens a modal dialog of the page's kind: fixed in place, its title in
// capitals; options add to or replace the defaults.
function openModal(element, title, options) {
  var settings = { title: String(title || "").toUpperCase(), modal: true, width: 419, resizable: false, draggable: false };
  for (var key in options) {
    if (Object.prototype.hasOwnProperty.call(options, key)) settings[key] = options[key];
  }
  return $(element).removeClass("hidden").dialog(settings);
}

// Message-box type bits.
var MB_OK = 0x0001;
var MB_OKCANCEL = 0x0002;
var MB_YESNO = 0x0004;
var MB_ICONQUESTION = 0x0100;
var MB_ICONERROR = 0x0200;
var MB_ICONWARNING = 0x0400;
var MB_NOCLOSE = 0x1000;

// A path from the host's error texts may break anywhere: each character its own element.
function pvt_wrapDialogPaths(container) {
  $(container).find(".ui-dialog-path").each(function () {
    var text = this.textContent;
    while (this.firstChild) this.removeChild(this.firstChild);
    for (var i = 0; i < text.length; ++i) {
      var span = document.createElement("span");
      span.textContent = text.charAt(i);
      this.appendChild(span);
      this.appendChild(document.createElement("wbr"));
    }
  });
}

// A modal message box. text is HTML (the host escapes plain values); the
// buttons follow the type; each calls the page function named by callback
// (when given) with "OK", "CANCEL", "YES" or "NO". Returns the box element.
function ShowMessageBoxExt(title, text, type, showClose, callback, id) {
  type = parseInt(type, 10) || 0;
  var box = $("#id_message_box").clone();
  box.removeAttr("id").removeClass("hidden").addClass("message-box");
  if (id) box.attr("id", id);
  box.find(".mb-text")[0].innerHTML = text === undefined || text === null ? "" : String(text);
  pvt_wrapDialogPaths(box);
  if (type & MB_ICONQUESTION) box.addClass("icon-question");
  else if (type & MB_ICONERROR) box.addClass("icon-error");
  else if (type & MB_ICONWARNING) box.addClass("icon-warning");

  var answer = function (result) {
    return function () {
      box.dialog("close");
      if (callback && typeof window[callback] === "function") window[callback](result);
    };
  };
  var buttons = [];
  if (type & MB_OK) {
    buttons.push({ text: getLocalized("BtnOk"), click: answer("OK"), "class": "primary" });
  } else if (type & MB_OKCANCEL) {
    buttons.push({ text: getLocalized("BtnOk"), click: answer("OK"), "class": "primary" });
    buttons.push({ text: getLocalized("BtnCancel"), click: answer("CANCEL") });
  } else if (type & MB_YESNO) {
    buttons.push({ text: getLocalized("BtnYes"), click: answer("YES"), "class": "primary" });
    buttons.push({ text: getLocalized("BtnNo"), click: answer("NO") });
  }
  var noClose = !showClose || (type & MB_NOCLOSE) !== 0;
  openModal(box, title, {
    closeOnEscape: (type & MB_NOCLOSE) === 0,
    buttons: buttons,
    classes: { "ui-dialog": noClose ? "no-close" : "" },
    close: function () {
      box.dialog("destroy").remove();
    }
  });
  return box;
}

function ShowMessageBox(title, text, type) {
  ShowMessageBoxExt(title, text, type, true, null);
}

function ShowTrackableMessageBox(title, text, type, id) {
  HideTrackableMessageBox(id);
  ShowMessageBoxExt(title, text, type, false, null, id);
}

function HideTrackableMessageBox(id) {
  var box = document.getElementById(id);
  if (box && $(box).hasClass("message-box") && $(box).dialog("instance")) $(box).dialog("close");
}

// Waiting messages ("id_restart", "id_close"): the template "<id>_msg" in the dialog "<id>_dialog".
function pvt_showWaiting(id) {
  var dialog = $("#" + id + "_dialog");
  if (dialog.length && dialog.dialog("instance")) {
    dialog.dialog("open");
    return;
  }
  dialog = $("#" + id + "_msg").clone();
  dialog.attr("id", id + "_dialog");
  openModal(dialog, "", {
    width: 258,
    closeOnEscape: false,
    classes: { "ui-dialog": "no-close" }
  });
}

function pvt_closeWaiting(id) {
  var dialog = $("#" + id + "_dialog");
  if (dialog.length && dialog.dialog("instance")) dialog.dialog("close");
}

function ShowRestartMsg() { pvt_showWaiting("id_restart"); }
function CloseRestartMsg() { pvt_closeWaiting("id_restart"); }
function ShowShutdownMsg() { pvt_showWaiting("id_close"); }
function CloseShutdownMsg() { pvt_closeWaiting("id_close"); }

// Whether a modal dialog's shade covers the page.
function isDialogOpen() {
  return $(".ui-widget-overlay:visible").length > 0;
}
