<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>strings</name>
    <message>
        <source>A default language was selected. You can change the language setting any time in the options dialog.</source>
        <comment>IDS_LANGUAGE_MARKER</comment>
        <translation>Es wurde eine Standardsprache gewählt. Sie können die Spracheinstellung jederzeit im Optionsdialog ändern.</translation>
    </message>
    <message>
        <source>Ready</source>
        <comment>AFX_IDS_IDLEMESSAGE</comment>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>Total Items:%d</source>
        <comment>IDS_TOTAL_ITEMS</comment>
        <translation>Elemente gesamt:%d</translation>
    </message>
    <message>
        <source>Valid Items:%d</source>
        <comment>IDS_VALID_ITEMS</comment>
        <translation>Gültige Elemente:%d</translation>
    </message>
    <message>
        <source>Double-click here to visit the Ombrelux web site</source>
        <comment>IDS_STATUS_INFORMATION</comment>
        <translation>Doppelklick hier öffnet die Ombrelux-Webseite</translation>
    </message>
    <message>
        <source>No program to show PDF files was found to open '%s'.</source>
        <comment>IDS_NO_PDF_VIEWER</comment>
        <translation>Es wurde kein Programm zum Anzeigen von PDF-Dateien gefunden, um '%s' zu öffnen.</translation>
    </message>
    <message>
        <source>Date</source>
        <comment>IDS_DATE</comment>
        <translation>Datum</translation>
    </message>
    <message>
        <source>Time</source>
        <comment>IDS_TIME</comment>
        <translation>Zeit</translation>
    </message>
    <message>
        <source>Event</source>
        <comment>IDS_EVENT</comment>
        <translation>Ereignis</translation>
    </message>
    <message>
        <source>Item ID</source>
        <comment>IDS_ITEM_ID</comment>
        <translation>Element-ID</translation>
    </message>
    <message>
        <source>Value</source>
        <comment>IDS_VALUE</comment>
        <translation>Wert</translation>
    </message>
    <message>
        <source>Register Type</source>
        <comment>IDS_REGISTER_TYPE</comment>
        <translation>Registertyp</translation>
    </message>
    <message>
        <source>Register Address</source>
        <comment>IDS_REGISTER_ADDRESS</comment>
        <translation>Registeradresse</translation>
    </message>
    <message>
        <source>Timestamp</source>
        <comment>IDS_TIMESTAMP</comment>
        <translation>Zeitstempel</translation>
    </message>
    <message>
        <source>Quality</source>
        <comment>IDS_QUALITY</comment>
        <translation>Qualität</translation>
    </message>
    <message>
        <source>Update Count</source>
        <comment>IDS_UPDATE_COUNT</comment>
        <translation>Aktualisierungen</translation>
    </message>
    <message>
        <source>DataType</source>
        <comment>IDS_DATA_TYPE</comment>
        <translation>Datentyp</translation>
    </message>
    <message>
        <source>Description</source>
        <comment>IDS_DESCRIPTION</comment>
        <translation>Beschreibung</translation>
    </message>
    <message>
        <source>BACnet Object Type</source>
        <comment>IDS_BACNET_OBJECT_TYPE</comment>
        <translation>BACnet-Objekttyp</translation>
    </message>
    <message>
        <source>BACnet Instance Number</source>
        <comment>IDS_BACNET_INSTANCE_NUMBER</comment>
        <translation>BACnet-Instanznummer</translation>
    </message>
    <message>
        <source>Failed to export '%s' file!</source>
        <comment>IDS_EXPORT_FAILED</comment>
        <translation>Die Datei '%s' konnte nicht exportiert werden!</translation>
    </message>
    <message>
        <source>Failed to import '%s' file!</source>
        <comment>IDS_IMPORT_FAILED</comment>
        <translation>Die Datei '%s' konnte nicht importiert werden!</translation>
    </message>
    <message>
        <source>Failed to save the log to '%s'!</source>
        <comment>IDS_SAVE_LOG_FAILED</comment>
        <translation>Das Protokoll konnte nicht in '%s' gespeichert werden!</translation>
    </message>
    <message>
        <source>Save Log</source>
        <comment>IDS_SAVE_LOG_TITLE</comment>
        <translation>Protokoll speichern</translation>
    </message>
    <message>
        <source>Log Files (*.log)|*.log|All files (*.*)|*.*|</source>
        <comment>IDS_LOG_FILTER</comment>
        <translation>Protokolldateien (*.log)|*.log|Alle Dateien (*.*)|*.*|</translation>
    </message>
    <message>
        <source>Ombrelux Files (*.omx)|*.omx|All files (*.*)|*.*|</source>
        <comment>IDS_PROJECT_FILTER</comment>
        <translation>Ombrelux-Dateien (*.omx)|*.omx|Alle Dateien (*.*)|*.*|</translation>
    </message>
    <message>
        <source>Failed to open '%s'!</source>
        <comment>IDS_OPEN_PROJECT_FAILED</comment>
        <translation>'%s' konnte nicht geöffnet werden!</translation>
    </message>
    <message>
        <source>Failed to save '%s'!</source>
        <comment>IDS_SAVE_PROJECT_FAILED</comment>
        <translation>'%s' konnte nicht gespeichert werden!</translation>
    </message>
    <message>
        <source>Save changes to %s?</source>
        <comment>IDS_SAVE_CHANGES</comment>
        <translation>Änderungen an %s speichern?</translation>
    </message>
    <message>
        <source>Untitled</source>
        <comment>IDS_UNTITLED</comment>
        <translation>Unbenannt</translation>
    </message>
    <message>
        <source>Create a new project
New</source>
        <comment>ID_FILE_NEW</comment>
        <translation>Ein neues Projekt anlegen
Neu</translation>
    </message>
    <message>
        <source>Open an existing project
Open</source>
        <comment>ID_FILE_OPEN</comment>
        <translation>Ein vorhandenes Projekt öffnen
Öffnen</translation>
    </message>
    <message>
        <source>Save the project
Save</source>
        <comment>ID_FILE_SAVE</comment>
        <translation>Das Projekt speichern
Speichern</translation>
    </message>
    <message>
        <source>Start monitor local PC or remote gateway RunTime
Start Monitor</source>
        <comment>ID_START_MONITOR</comment>
        <translation>Überwachung des lokalen PCs oder des entfernten Gateways starten
Überwachung starten</translation>
    </message>
    <message>
        <source>Stop monitoring
Stop Monitor</source>
        <comment>ID_STOP_MONITOR</comment>
        <translation>Überwachung beenden
Überwachung beenden</translation>
    </message>
    <message>
        <source>connection refused</source>
        <comment>IDS_CALL_REFUSED</comment>
        <translation>Verbindung abgewiesen</translation>
    </message>
    <message>
        <source>timed out</source>
        <comment>IDS_CALL_TIMED_OUT</comment>
        <translation>Zeitüberschreitung</translation>
    </message>
    <message>
        <source>HTTP status %s</source>
        <comment>IDS_CALL_HTTP_STATUS</comment>
        <translation>HTTP-Status %s</translation>
    </message>
    <message>
        <source>the connection ended before the answer</source>
        <comment>IDS_CALL_NO_ANSWER</comment>
        <translation>die Verbindung endete vor der Antwort</translation>
    </message>
    <message>
        <source>no connection</source>
        <comment>IDS_CALL_NO_CONNECTION</comment>
        <translation>keine Verbindung</translation>
    </message>
    <message>
        <source>no connection: %s</source>
        <comment>IDS_CALL_NO_CONNECTION_BECAUSE</comment>
        <translation>keine Verbindung: %s</translation>
    </message>
    <message>
        <source>error %s</source>
        <comment>IDS_CALL_ERROR_CODE</comment>
        <translation>Fehler %s</translation>
    </message>
    <message>
        <source>the far end answered with a fault: %s</source>
        <comment>IDS_CALL_FAULT</comment>
        <translation>die Gegenstelle antwortete mit einem Fehler: %s</translation>
    </message>
    <message>
        <source>'%s' answers again; %s calls failed since %s.</source>
        <comment>IDS_WEB_SERVICE_ANSWERS_AGAIN</comment>
        <translation>'%s' antwortet wieder; %s Aufrufe seit %s fehlgeschlagen.</translation>
    </message>
    <message>
        <source>No answer since %s: the values shown are not current</source>
        <comment>IDS_VALUES_NOT_CURRENT</comment>
        <translation>Keine Antwort seit %s: die angezeigten Werte sind nicht aktuell</translation>
    </message>
    <message>
        <source>%s, not current</source>
        <comment>IDS_QUALITY_NOT_CURRENT</comment>
        <translation>%s, nicht aktuell</translation>
    </message>
</context>
<context>
    <name>menu</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;New	Ctrl+N</source>
        <translation>&amp;Neu	Strg+N</translation>
    </message>
    <message>
        <source>&amp;Open...	Ctrl+O</source>
        <translation>Ö&amp;ffnen...	Strg+O</translation>
    </message>
    <message>
        <source>&amp;Save	Ctrl+S</source>
        <translation>&amp;Speichern	Strg+S</translation>
    </message>
    <message>
        <source>Save &amp;As...</source>
        <translation>Speichern &amp;unter...</translation>
    </message>
    <message>
        <source>Recent File</source>
        <translation>Zuletzt geöffnet</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>New Driver...</source>
        <translation>Neuer Treiber...</translation>
    </message>
    <message>
        <source>New Channel...</source>
        <translation>Neuer Kanal...</translation>
    </message>
    <message>
        <source>New &amp;Device...	Ctrl+D</source>
        <translation>Neues &amp;Gerät...	Strg+D</translation>
    </message>
    <message>
        <source>New Group...</source>
        <translation>Neue Gruppe...</translation>
    </message>
    <message>
        <source>New Tag...</source>
        <translation>Neuer Tag...</translation>
    </message>
    <message>
        <source>Cu&amp;t	Ctrl+X</source>
        <translation>&amp;Ausschneiden	Strg+X</translation>
    </message>
    <message>
        <source>&amp;Copy	Ctrl+C</source>
        <translation>&amp;Kopieren	Strg+C</translation>
    </message>
    <message>
        <source>&amp;Paste	Ctrl+V</source>
        <translation>&amp;Einfügen	Strg+V</translation>
    </message>
    <message>
        <source>&amp;Delete	Del</source>
        <translation>&amp;Löschen	Entf</translation>
    </message>
    <message>
        <source>Batch Modify...</source>
        <translation>Mehrfach ändern...</translation>
    </message>
    <message>
        <source>Pr&amp;operties...</source>
        <translation>&amp;Eigenschaften...</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>Item &amp;Update Interval...</source>
        <translation>&amp;Aktualisierungsintervall...</translation>
    </message>
    <message>
        <source>Internal Tag...</source>
        <translation>Interne Tags...</translation>
    </message>
    <message>
        <source>JS Script Editor...</source>
        <translation>JS-Skripteditor...</translation>
    </message>
    <message>
        <source>&amp;Clear Messages</source>
        <translation>Meldungen &amp;löschen</translation>
    </message>
    <message>
        <source>Log &amp;Errors Only</source>
        <translation>Nur &amp;Fehler protokollieren</translation>
    </message>
    <message>
        <source>Show Frame</source>
        <translation>Telegramme anzeigen</translation>
    </message>
    <message>
        <source>Frame Display Mode</source>
        <translation>Telegrammanzeige</translation>
    </message>
    <message>
        <source>Save Log...</source>
        <translation>Protokoll speichern...</translation>
    </message>
    <message>
        <source>Bad Value</source>
        <translation>Ungültiger Wert</translation>
    </message>
    <message>
        <source>Unchanged</source>
        <translation>Unverändert</translation>
    </message>
    <message>
        <source>Reset 0</source>
        <translation>Auf 0 setzen</translation>
    </message>
    <message>
        <source>Language Setting...</source>
        <translation>Spracheinstellung...</translation>
    </message>
    <message>
        <source>&amp;Toolbar</source>
        <translation>&amp;Symbolleiste</translation>
    </message>
    <message>
        <source>&amp;Status Bar</source>
        <translation>S&amp;tatusleiste</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>&amp;Extras</translation>
    </message>
    <message>
        <source>Monitor Mode</source>
        <translation>Überwachungsart</translation>
    </message>
    <message>
        <source>Local PC</source>
        <translation>Lokaler PC</translation>
    </message>
    <message>
        <source>Remote GateWay</source>
        <translation>Entferntes Gateway</translation>
    </message>
    <message>
        <source>Start Monitor</source>
        <translation>Überwachung starten</translation>
    </message>
    <message>
        <source>Stop Monitor</source>
        <translation>Überwachung beenden</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Gerät</translation>
    </message>
    <message>
        <source>Scan Tags</source>
        <translation>Tags suchen</translation>
    </message>
    <message>
        <source>Export EXCEL...</source>
        <translation>EXCEL-Export...</translation>
    </message>
    <message>
        <source>Import EXCEL...</source>
        <translation>EXCEL-Import...</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Gruppe</translation>
    </message>
    <message>
        <source>Tag</source>
        <translation>Tag</translation>
    </message>
    <message>
        <source>Set 0</source>
        <translation>Auf 0 setzen</translation>
    </message>
    <message>
        <source>Set 1</source>
        <translation>Auf 1 setzen</translation>
    </message>
    <message>
        <source>Set Value...</source>
        <translation>Wert setzen...</translation>
    </message>
    <message>
        <source>BACnet Server</source>
        <translation>BACnet-Server</translation>
    </message>
    <message>
        <source>BACnet IP Setting...</source>
        <translation>BACnet-IP-Einstellungen...</translation>
    </message>
    <message>
        <source>BACnet MSTP Setting...</source>
        <translation>BACnet-MSTP-Einstellungen...</translation>
    </message>
    <message>
        <source>Sort Object Instance Number</source>
        <translation>Objektinstanznummern sortieren</translation>
    </message>
    <message>
        <source>BACnet Characters Encoding</source>
        <translation>BACnet-Zeichenkodierung</translation>
    </message>
    <message>
        <source>Web Server</source>
        <translation>Webserver</translation>
    </message>
    <message>
        <source>Web Server...</source>
        <translation>Webserver...</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>Gateway</translation>
    </message>
    <message>
        <source>Setting...</source>
        <translation>Einstellungen...</translation>
    </message>
    <message>
        <source>Download...</source>
        <translation>Herunterladen...</translation>
    </message>
    <message>
        <source>Upload...</source>
        <translation>Hochladen...</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;Help Contents</source>
        <translation>&amp;Hilfethemen</translation>
    </message>
    <message>
        <source>Release Note...</source>
        <translation>Versionshinweise...</translation>
    </message>
    <message>
        <source>Communication Manual...</source>
        <translation>Kommunikationshandbuch...</translation>
    </message>
    <message>
        <source>&amp;About Ombrelux...</source>
        <translation>&amp;Über Ombrelux...</translation>
    </message>
</context>
<context>
    <name>CDlgLanguage</name>
    <message>
        <source>Setting</source>
        <translation>Einstellung</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Sprache:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Standard</translation>
    </message>
</context>
<context>
    <name>strings</name>
    <message>
        <source>Please enter an integer between %d and %d.</source>
        <comment>IDS_ENTER_INTEGER_RANGE</comment>
        <translation>Bitte eine ganze Zahl zwischen %d und %d eingeben.</translation>
    </message>
    <message>
        <source>'%s' is not a valid address. Enter an IPv4 address such as 192.168.1.10, optionally followed by a fifth field that selects the local network address (192.168.1.10.1).</source>
        <comment>IDS_ADDRESS_BACNET_IP</comment>
        <translation>'%s' ist keine gültige Adresse. Geben Sie eine IPv4-Adresse wie 192.168.1.10 ein, optional gefolgt von einem fünften Feld, das die lokale Netzwerkadresse wählt (192.168.1.10.1).</translation>
    </message>
    <message>
        <source>'%s' is not a valid address. Enter an http:// or https:// address, or a host name or IPv4 address with an optional :port.</source>
        <comment>IDS_ADDRESS_XML_DA</comment>
        <translation>'%s' ist keine gültige Adresse. Geben Sie eine http://- oder https://-Adresse ein oder einen Hostnamen bzw. eine IPv4-Adresse mit optionalem :Port.</translation>
    </message>
    <message>
        <source>'%s' is not a valid address. Enter an IPv4 address or a host name, optionally followed by :port.</source>
        <comment>IDS_ADDRESS_HOST</comment>
        <translation>'%s' ist keine gültige Adresse. Geben Sie eine IPv4-Adresse oder einen Hostnamen ein, optional gefolgt von :Port.</translation>
    </message>
    <message>
        <source>No driver plug-in was found in the Protocol folder.</source>
        <comment>IDS_NO_DRIVER_PLUGIN</comment>
        <translation>Im Ordner Protocol wurde kein Treiber-Plug-in gefunden.</translation>
    </message>
    <message>
        <source>The name is already exist, please rename another one.</source>
        <comment>IDS_NAME_EXISTS</comment>
        <translation>Der Name ist bereits vergeben, bitte einen anderen wählen.</translation>
    </message>
    <message>
        <source>Please input group name</source>
        <comment>IDS_INPUT_GROUP_NAME</comment>
        <translation>Bitte einen Gruppennamen eingeben</translation>
    </message>
    <message>
        <source>Please input device name</source>
        <comment>IDS_INPUT_DEVICE_NAME</comment>
        <translation>Bitte einen Gerätenamen eingeben</translation>
    </message>
    <message>
        <source>Please input channel name</source>
        <comment>IDS_INPUT_CHANNEL_NAME</comment>
        <translation>Bitte einen Kanalnamen eingeben</translation>
    </message>
    <message>
        <source>Please input driver name</source>
        <comment>IDS_INPUT_DRIVER_NAME</comment>
        <translation>Bitte einen Treibernamen eingeben</translation>
    </message>
    <message>
        <source>The driver type is already exist, please select another one.</source>
        <comment>IDS_DRIVER_EXISTS</comment>
        <translation>Dieser Treibertyp ist bereits vorhanden, bitte einen anderen wählen.</translation>
    </message>
    <message>
        <source>COM%d already occupied by '%s'</source>
        <comment>IDS_COM_PORT_OCCUPIED</comment>
        <translation>COM%d ist bereits durch '%s' belegt</translation>
    </message>
    <message>
        <source>Name does not accept Dots!</source>
        <comment>IDS_NAME_WITH_DOTS</comment>
        <translation>Namen dürfen keine Punkte enthalten!</translation>
    </message>
    <message>
        <source>Please input IP address</source>
        <comment>IDS_INPUT_IP_ADDRESS</comment>
        <translation>Bitte eine IP-Adresse eingeben</translation>
    </message>
</context>
<context>
    <name>CAboutDlg</name>
    <message>
        <source>About Ombrelux</source>
        <translation>Über Ombrelux</translation>
    </message>
    <message>
        <source>Ombrelux, Version 3.0</source>
        <translation>Ombrelux, Version 3.0</translation>
    </message>
    <message>
        <source>Build: %1(Unicode)</source>
        <translation>Build: %1(Unicode)</translation>
    </message>
    <message>
        <source>Ombrelux-Korvane</source>
        <translation>Ombrelux-Korvane</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>QDialog</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>CDlgDevice</name>
    <message>
        <source>Device Properties</source>
        <translation>Geräteeigenschaften</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Device ID:</source>
        <translation>Geräte-ID:</translation>
    </message>
    <message>
        <source>Bulk Transfer</source>
        <translation>Blockübertragung</translation>
    </message>
    <message>
        <source>Analaog Adjacent Span:</source>
        <translation>Analog benachbarter Abstand:</translation>
    </message>
    <message>
        <source>Analaog Max Span:</source>
        <translation>Analog maximaler Block:</translation>
    </message>
    <message>
        <source>Binary Adjacent Span:</source>
        <translation>Binär benachbarter Abstand:</translation>
    </message>
    <message>
        <source>Binary Max Span:</source>
        <translation>Binär maximaler Block:</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>Delay Between Polls:</source>
        <translation>Pause zwischen Abfragen:</translation>
    </message>
    <message>
        <source>Delay After Write:</source>
        <translation>Pause nach Schreiben:</translation>
    </message>
    <message>
        <source>2 Bytes Integer Order:</source>
        <translation>Bytefolge 2-Byte-Ganzzahl:</translation>
    </message>
    <message>
        <source>4 Bytes Integer Order:</source>
        <translation>Bytefolge 4-Byte-Ganzzahl:</translation>
    </message>
    <message>
        <source>4 Bytes Float Order:</source>
        <translation>Bytefolge 4-Byte-Gleitkomma:</translation>
    </message>
</context>
<context>
    <name>CDlgDriver</name>
    <message>
        <source>Driver Properties</source>
        <translation>Treibereigenschaften</translation>
    </message>
    <message>
        <source>Driver List</source>
        <translation>Treiberliste</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>Scan Rate:</source>
        <translation>Abfragezyklus:</translation>
    </message>
</context>
<context>
    <name>CDlgGroup</name>
    <message>
        <source>Group Properties</source>
        <translation>Gruppeneigenschaften</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
</context>
<context>
    <name>CDlgNetWork</name>
    <message>
        <source>Network Communication Configuration</source>
        <translation>Konfiguration der Netzwerkkommunikation</translation>
    </message>
    <message>
        <source>Channel Name</source>
        <translation>Kanalname</translation>
    </message>
    <message>
        <source>IP Address:</source>
        <translation>IP-Adresse:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>Response Timeout:</source>
        <translation>Antwortzeitlimit:</translation>
    </message>
</context>
<context>
    <name>CDlgSerialPort</name>
    <message>
        <source>Serial Port Communication Configuration</source>
        <translation>Konfiguration der seriellen Schnittstelle</translation>
    </message>
    <message>
        <source>Channel Name</source>
        <translation>Kanalname</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>RTS/CTS</source>
        <translation>RTS/CTS</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>Ungerade</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>Gerade</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Baud Rate:</source>
        <translation>Baudrate:</translation>
    </message>
    <message>
        <source>Data Bits:</source>
        <translation>Datenbits:</translation>
    </message>
    <message>
        <source>Flow Control:</source>
        <translation>Flusssteuerung:</translation>
    </message>
    <message>
        <source>Stop Bits:</source>
        <translation>Stoppbits:</translation>
    </message>
    <message>
        <source>Parity:</source>
        <translation>Parität:</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>Response Timeout:</source>
        <translation>Antwortzeitlimit:</translation>
    </message>
    <message>
        <source>BACnet MSTP Slave</source>
        <translation>BACnet-MS/TP-Slave</translation>
    </message>
</context>
<context>
    <name>CDlgBacnetIPServer</name>
    <message>
        <source>BACnetIP Server Setting</source>
        <translation>BACnet/IP-Server-Einstellung</translation>
    </message>
    <message>
        <source>Device Name:</source>
        <translation>Gerätename:</translation>
    </message>
    <message>
        <source>Parameter</source>
        <translation>Parameter</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Device ID:</source>
        <translation>Geräte-ID:</translation>
    </message>
</context>
<context>
    <name>CDlgBacnetMSTP</name>
    <message>
        <source>BACnet MSTP Slave Setting</source>
        <translation>BACnet-MS/TP-Slave-Einstellung</translation>
    </message>
    <message>
        <source>Enable MSTP Slave:</source>
        <translation>MS/TP-Slave aktivieren:</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>Ungerade</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>Gerade</translation>
    </message>
    <message>
        <source>Device Name:</source>
        <translation>Gerätename:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Device ID:</source>
        <translation>Geräte-ID:</translation>
    </message>
    <message>
        <source>Baud Rate:</source>
        <translation>Baudrate:</translation>
    </message>
    <message>
        <source>Mac Address:</source>
        <translation>MAC-Adresse:</translation>
    </message>
    <message>
        <source>Data Bits:</source>
        <translation>Datenbits:</translation>
    </message>
    <message>
        <source>Timeout:</source>
        <translation>Zeitlimit:</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>Stop Bits:</source>
        <translation>Stoppbits:</translation>
    </message>
    <message>
        <source>Parity:</source>
        <translation>Parität:</translation>
    </message>
</context>
<context>
    <name>CDlgXMLDa</name>
    <message>
        <source>Web Server</source>
        <translation>Webserver</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
</context>
<context>
    <name>strings</name>
    <message>
        <source>At most %d state texts fit; only the first ones are shown.</source>
        <comment>IDS_TOO_MANY_STATE_TEXTS_SHOWN</comment>
        <translation>Höchstens %d Zustandstexte passen; nur die ersten werden gezeigt.</translation>
    </message>
    <message>
        <source>'%s' holds more than %d state texts; nothing was imported.</source>
        <comment>IDS_TOO_MANY_STATE_TEXTS_FILE</comment>
        <translation>'%s' enthält mehr als %d Zustandstexte; nichts wurde importiert.</translation>
    </message>
    <message>
        <source>The number at the end of '%s' has more than nine digits.</source>
        <comment>IDS_TRAILING_NUMBER_TOO_LONG</comment>
        <translation>Die Zahl am Ende von '%s' hat mehr als neun Ziffern.</translation>
    </message>
    <message>
        <source>Please enter a number.</source>
        <comment>IDS_ENTER_NUMBER</comment>
        <translation>Bitte geben Sie eine Zahl ein.</translation>
    </message>
    <message>
        <source>Are you sure to delete the selected internal tags?</source>
        <comment>IDS_DELETE_VARIABLES</comment>
        <translation>Die gewählten internen Tags wirklich löschen?</translation>
    </message>
</context>
<context>
    <name>CDlgTag</name>
    <message>
        <source>Tag Properties</source>
        <translation>Tag-Eigenschaften</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Description:</source>
        <translation>Beschreibung:</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>Register</translation>
    </message>
    <message>
        <source>Register Type:</source>
        <translation>Registertyp:</translation>
    </message>
    <message>
        <source>Address:</source>
        <translation>Adresse:</translation>
    </message>
    <message>
        <source>Data Type:</source>
        <translation>Datentyp:</translation>
    </message>
    <message>
        <source>Mask Value</source>
        <translation>Bit maskieren</translation>
    </message>
    <message>
        <source>Bit:</source>
        <translation>Bit:</translation>
    </message>
    <message>
        <source>Scaling</source>
        <translation>Skalierung</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Aktivieren</translation>
    </message>
    <message>
        <source>Setting...</source>
        <translation>Einstellung...</translation>
    </message>
    <message>
        <source>BACnet Object</source>
        <translation>BACnet-Objekt</translation>
    </message>
    <message>
        <source>Object Type:</source>
        <translation>Objekttyp:</translation>
    </message>
    <message>
        <source>Instance:</source>
        <translation>Instanz:</translation>
    </message>
    <message>
        <source>Unit:</source>
        <translation>Einheit:</translation>
    </message>
    <message>
        <source>State Text...</source>
        <translation>Zustandstexte...</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Conversion</source>
        <translation>Umrechnung</translation>
    </message>
    <message>
        <source>Offset:</source>
        <translation>Offset:</translation>
    </message>
    <message>
        <source>Raw Data</source>
        <translation>Rohdaten</translation>
    </message>
    <message>
        <source>Engineer Data</source>
        <translation>Technische Werte</translation>
    </message>
    <message>
        <source>Min:</source>
        <translation>Min:</translation>
    </message>
    <message>
        <source>Max:</source>
        <translation>Max:</translation>
    </message>
</context>
<context>
    <name>CDlgBinaryText</name>
    <message>
        <source>Edit Binary Text</source>
        <translation>Binärtexte bearbeiten</translation>
    </message>
    <message>
        <source>Tag Name:</source>
        <translation>Tag-Name:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Import...</source>
        <translation>Importieren...</translation>
    </message>
    <message>
        <source>Export...</source>
        <translation>Exportieren...</translation>
    </message>
</context>
<context>
    <name>CDlgMultiStateText</name>
    <message>
        <source>Edit Multistate Text</source>
        <translation>Mehrstufentexte bearbeiten</translation>
    </message>
    <message>
        <source>Item Name:</source>
        <translation>Elementname:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Add Row</source>
        <translation>Zeile hinzufügen</translation>
    </message>
    <message>
        <source>Add Rows</source>
        <translation>Zeilen hinzufügen</translation>
    </message>
    <message>
        <source>Delete Row</source>
        <translation>Zeile löschen</translation>
    </message>
    <message>
        <source>Delete All</source>
        <translation>Alle löschen</translation>
    </message>
    <message>
        <source>Import...</source>
        <translation>Importieren...</translation>
    </message>
    <message>
        <source>Export...</source>
        <translation>Exportieren...</translation>
    </message>
</context>
<context>
    <name>CGridAddMulRowDlg</name>
    <message>
        <source>Add Multiply Rows</source>
        <translation>Mehrere Zeilen hinzufügen</translation>
    </message>
    <message>
        <source>Rows:</source>
        <translation>Zeilen:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>CDlgMultiplyTag</name>
    <message>
        <source>Multiply Tag</source>
        <translation>Tags vervielfachen</translation>
    </message>
    <message>
        <source>Base Value:</source>
        <translation>Basiswert:</translation>
    </message>
    <message>
        <source>Option</source>
        <translation>Option</translation>
    </message>
    <message>
        <source>Same</source>
        <translation>Gleich</translation>
    </message>
    <message>
        <source>Ascending</source>
        <translation>Aufsteigend</translation>
    </message>
    <message>
        <source>Interval:</source>
        <translation>Schrittweite:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>CDlgVariables</name>
    <message>
        <source>Internal Tag List</source>
        <translation>Liste der internen Tags</translation>
    </message>
    <message>
        <source>New...</source>
        <translation>Neu...</translation>
    </message>
    <message>
        <source>Cu&amp;t&#x9;Ctrl+X</source>
        <translation>&amp;Ausschneiden&#x9;Strg+X</translation>
    </message>
    <message>
        <source>&amp;Copy&#x9;Ctrl+C</source>
        <translation>&amp;Kopieren&#x9;Strg+C</translation>
    </message>
    <message>
        <source>&amp;Paste&#x9;Ctrl+V</source>
        <translation>&amp;Einfügen&#x9;Strg+V</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Properties...</source>
        <translation>Eigenschaften...</translation>
    </message>
</context>
<context>
    <name>CDlgNewVariable</name>
    <message>
        <source>New Internal Tag</source>
        <translation>Neuer interner Tag</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Data Type:</source>
        <translation>Datentyp:</translation>
    </message>
    <message>
        <source>Object Type:</source>
        <translation>Objekttyp:</translation>
    </message>
    <message>
        <source>Instance:</source>
        <translation>Instanz:</translation>
    </message>
    <message>
        <source>Unit:</source>
        <translation>Einheit:</translation>
    </message>
    <message>
        <source>State Text...</source>
        <translation>Zustandstexte...</translation>
    </message>
    <message>
        <source>Description:</source>
        <translation>Beschreibung:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>CWriteValueDlg</name>
    <message>
        <source>Write Value</source>
        <translation>Wert schreiben</translation>
    </message>
    <message>
        <source>Input Value:</source>
        <translation>Wert eingeben:</translation>
    </message>
    <message>
        <source>Set</source>
        <translation>Setzen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>strings</name>
    <message>
        <source>Selected tag name</source>
        <comment>IDS_SELECTED_TAG_NAME</comment>
        <translation>Name des gewählten Tags</translation>
    </message>
    <message>
        <source>Javascript syntax error, please check error!</source>
        <comment>IDS_SCRIPT_SYNTAX_ERROR</comment>
        <translation>JavaScript-Syntaxfehler, bitte den Fehler prüfen!</translation>
    </message>
    <message>
        <source>JS Script</source>
        <comment>IDS_JS_SCRIPT</comment>
        <translation>JS-Skript</translation>
    </message>
    <message>
        <source>Execute Cycle</source>
        <comment>IDS_EXECUTE_CYCLE</comment>
        <translation>Ausführungszyklus</translation>
    </message>
    <message>
        <source>All</source>
        <comment>IDS_ALL</comment>
        <translation>Alle</translation>
    </message>
    <message>
        <source>Function Type</source>
        <comment>IDS_FUNCTION_TYPE</comment>
        <translation>Funktionstyp</translation>
    </message>
    <message>
        <source>Function Name</source>
        <comment>IDS_FUNCTION_NAME</comment>
        <translation>Funktionsname</translation>
    </message>
    <message>
        <source>Output</source>
        <comment>IDS_OUTPUT</comment>
        <translation>Ausgabe</translation>
    </message>
    <message>
        <source>Variable Name</source>
        <comment>IDS_VARIABLE_NAME</comment>
        <translation>Variablenname</translation>
    </message>
    <message>
        <source>Function Parameter</source>
        <comment>IDS_FUNCTION_PARAMETER</comment>
        <translation>Funktionsparameter</translation>
    </message>
    <message>
        <source>Parameter Type</source>
        <comment>IDS_PARAMETER_TYPE</comment>
        <translation>Parametertyp</translation>
    </message>
    <message>
        <source>Write a new script
New JS Script</source>
        <comment>ID_NEW_JS_SCRIPT</comment>
        <translation>Ein neues Skript schreiben
Neues JS-Skript</translation>
    </message>
    <message>
        <source>Delete the selected scripts
Delete JS Script</source>
        <comment>ID_DELETE_JS_SCRIPT</comment>
        <translation>Die gewählten Skripte löschen
JS-Skript löschen</translation>
    </message>
    <message>
        <source>Edit the selected script
Modify JS Script</source>
        <comment>ID_MODIFY_JS_SCRIPT</comment>
        <translation>Das gewählte Skript bearbeiten
JS-Skript bearbeiten</translation>
    </message>
    <message>
        <source>'%s' is undefined</source>
        <comment>IDS_SCRIPT_UNDEFINED_NAME</comment>
        <translation>'%s' ist nicht definiert</translation>
    </message>
    <message>
        <source>Object doesn't support this property or method: 'window.%s'</source>
        <comment>IDS_SCRIPT_NO_HOST_METHOD</comment>
        <translation>Das Objekt unterstützt diese Eigenschaft oder Methode nicht: 'window.%s'</translation>
    </message>
    <message>
        <source>Please enter an unsigned integer for the execute cycle.</source>
        <comment>IDS_SCRIPT_CYCLE_NOT_UNSIGNED</comment>
        <translation>Bitte für den Ausführungszyklus eine ganze Zahl ohne Vorzeichen eingeben.</translation>
    </message>
</context>
<context>
    <name>menu</name>
    <message>
        <source>New JS Script...</source>
        <translation>Neues JS-Skript...</translation>
    </message>
    <message>
        <source>Delete JS Script</source>
        <translation>JS-Skript löschen</translation>
    </message>
    <message>
        <source>Modify JS Script...</source>
        <translation>JS-Skript bearbeiten...</translation>
    </message>
</context>
<context>
    <name>CDlgJavaScriptList</name>
    <message>
        <source>JS Script List</source>
        <translation>JS-Skriptliste</translation>
    </message>
</context>
<context>
    <name>CDlgJavaScript</name>
    <message>
        <source>JavaScript</source>
        <translation>JavaScript</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>CDlgCommand</name>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Description:</source>
        <translation>Beschreibung:</translation>
    </message>
    <message>
        <source>Execute Cycle(ms):</source>
        <translation>Ausführungszyklus (ms):</translation>
    </message>
    <message>
        <source>KeyBoard...</source>
        <translation>Tastatur...</translation>
    </message>
    <message>
        <source>Function...</source>
        <translation>Funktion...</translation>
    </message>
    <message>
        <source>Syntax Check</source>
        <translation>Syntaxprüfung</translation>
    </message>
    <message>
        <source>Internal Tag...</source>
        <translation>Interner Tag...</translation>
    </message>
    <message>
        <source>External Tag...</source>
        <translation>Externer Tag...</translation>
    </message>
</context>
<context>
    <name>CDlgJSKeyboard</name>
    <message>
        <source>KeyBoard</source>
        <translation>Tastatur</translation>
    </message>
</context>
<context>
    <name>CDlgSelFunction</name>
    <message>
        <source>Select Function</source>
        <translation>Funktion auswählen</translation>
    </message>
    <message>
        <source>Reserch:</source>
        <translation>Suchen:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>CDlgBrowser</name>
    <message>
        <source>Select External Tag</source>
        <translation>Externen Tag auswählen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>CDlgBarChart</name>
    <message>
        <source>Bar Chart</source>
        <translation>Balkendiagramm</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>Scale</source>
        <translation>Skala</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>Drucken</translation>
    </message>
    <message>
        <source>Save...</source>
        <translation>Speichern...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>CDlgDownLoad</name>
    <message>
        <source>Download Project</source>
        <translation>Projekt herunterladen</translation>
    </message>
    <message>
        <source>DownLoad</source>
        <translation>Herunterladen</translation>
    </message>
    <message>
        <source>Ping...</source>
        <translation>Ping...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>IP Address:</source>
        <translation>IP-Adresse:</translation>
    </message>
    <message>
        <source>Waiting for the gateway...</source>
        <translation>Warten auf das Gateway...</translation>
    </message>
</context>
<context>
    <name>CDlgLogin</name>
    <message>
        <source>No login account is set on this installation. Set one from a terminal:
ombrelux --set-account administrator USER
ombrelux --set-account service USER</source>
        <translation>Auf dieser Installation ist kein Anmeldekonto eingerichtet. Richten Sie eines in einem Terminal ein:
ombrelux --set-account administrator BENUTZER
ombrelux --set-account service BENUTZER</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Anmeldung</translation>
    </message>
    <message>
        <source>User Name:</source>
        <translation>Benutzername:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Passwort:</translation>
    </message>
    <message>
        <source>Checking the password...</source>
        <translation>Das Passwort wird geprüft...</translation>
    </message>
</context>
<context>
    <name>CDlgPing</name>
    <message>
        <source>Ping Gateway</source>
        <translation>Gateway anpingen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>CDlgSQLBrowseList</name>
    <message>
        <source>History TagList</source>
        <translation>Historien-Tags</translation>
    </message>
    <message>
        <source>Add Tag</source>
        <translation>Tag hinzufügen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Reading the history tags...</source>
        <translation>Historien-Tags werden gelesen...</translation>
    </message>
</context>
<context>
    <name>CDlgUpLoad</name>
    <message>
        <source>The project is too large to upload.</source>
        <translation>Das Projekt ist zu groß zum Hochladen.</translation>
    </message>
    <message>
        <source>Upload Project</source>
        <translation>Projekt hochladen</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>Hochladen</translation>
    </message>
    <message>
        <source>Ping...</source>
        <translation>Ping...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>IP Address:</source>
        <translation>IP-Adresse:</translation>
    </message>
    <message>
        <source>Project Path:</source>
        <translation>Projektpfad:</translation>
    </message>
    <message>
        <source>Connecting to %1...</source>
        <translation>Verbindung zu %1 wird aufgebaut...</translation>
    </message>
    <message>
        <source>Sending the project...</source>
        <translation>Projekt wird gesendet...</translation>
    </message>
    <message>
        <source>Upload cancelled.</source>
        <translation>Hochladen abgebrochen.</translation>
    </message>
    <message>
        <source>Done.</source>
        <translation>Fertig.</translation>
    </message>
    <message>
        <source>No answer from the gateway.</source>
        <translation>Keine Antwort vom Gateway.</translation>
    </message>
    <message>
        <source>The gateway refused the project.</source>
        <translation>Das Gateway hat das Projekt abgelehnt.</translation>
    </message>
</context>
<context>
    <name>CGatewayCallBar</name>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Stop waiting for the gateway; a later answer is dropped</source>
        <translation>Nicht länger auf das Gateway warten; eine spätere Antwort wird verworfen</translation>
    </message>
    <message>
        <source>Waiting for the gateway...</source>
        <translation>Warten auf das Gateway...</translation>
    </message>
</context>
<context>
    <name>COptionPropSheet</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Übernehmen</translation>
    </message>
</context>
<context>
    <name>CPageEthernet</name>
    <message>
        <source>Ethernet Setting</source>
        <translation>Ethernet</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>Einstellen</translation>
    </message>
    <message>
        <source>Ping...</source>
        <translation>Ping...</translation>
    </message>
    <message>
        <source>Login Web...</source>
        <translation>Web-Anmeldung...</translation>
    </message>
    <message>
        <source>Current IP Address:</source>
        <translation>Aktuelle IP-Adresse:</translation>
    </message>
    <message>
        <source>Use the following IP address:</source>
        <translation>Folgende IP-Adresse verwenden:</translation>
    </message>
    <message>
        <source>IP Address:</source>
        <translation>IP-Adresse:</translation>
    </message>
    <message>
        <source>Subnet Mask:</source>
        <translation>Subnetzmaske:</translation>
    </message>
    <message>
        <source>Default GateWay:</source>
        <translation>Standardgateway:</translation>
    </message>
</context>
<context>
    <name>CPageSystem</name>
    <message>
        <source>Reboot GateWay</source>
        <translation>Gateway neu starten</translation>
    </message>
    <message>
        <source>Delete Config File</source>
        <translation>Konfiguration löschen</translation>
    </message>
    <message>
        <source>Close ActiveAysnc</source>
        <translation>ActiveAysnc schließen</translation>
    </message>
    <message>
        <source>Recover Config File</source>
        <translation>Konfiguration wiederherstellen</translation>
    </message>
    <message>
        <source>Open ActiveAysnc</source>
        <translation>ActiveAysnc öffnen</translation>
    </message>
    <message>
        <source>Backup Config File</source>
        <translation>Konfiguration sichern</translation>
    </message>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
    <message>
        <source>Memory Load:</source>
        <translation>Speicherauslastung:</translation>
    </message>
    <message>
        <source>Total Memory:</source>
        <translation>Gesamtspeicher:</translation>
    </message>
    <message>
        <source>Used Memory:</source>
        <translation>Belegter Speicher:</translation>
    </message>
</context>
<context>
    <name>CPageSystemTime</name>
    <message>
        <source>Time</source>
        <translation>Zeit</translation>
    </message>
    <message>
        <source>Read</source>
        <translation>Lesen</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>Schreiben</translation>
    </message>
    <message>
        <source>Minute</source>
        <translation>Minuten</translation>
    </message>
    <message>
        <source>Gateway DateTime:</source>
        <translation>Datum/Zeit Gateway:</translation>
    </message>
    <message>
        <source>PC DateTime:</source>
        <translation>Datum/Zeit PC:</translation>
    </message>
    <message>
        <source>Update Interval:</source>
        <translation>Aktualisierungsintervall:</translation>
    </message>
</context>
<context>
    <name>CDlgReadHistory</name>
    <message>
        <source>Read History Data Points</source>
        <translation>Historiendaten lesen</translation>
    </message>
    <message>
        <source>Read Processed Data Points</source>
        <translation>Verarbeitete Daten lesen</translation>
    </message>
    <message>
        <source>Current Time</source>
        <translation>Aktuelle Zeit</translation>
    </message>
    <message>
        <source>Maximum  Points to Read:</source>
        <translation>Höchstzahl zu lesender Werte:</translation>
    </message>
    <message>
        <source>Get Bounding Values:</source>
        <translation>Randwerte abrufen:</translation>
    </message>
    <message>
        <source>From:</source>
        <translation>Von:</translation>
    </message>
    <message>
        <source>To:</source>
        <translation>Bis:</translation>
    </message>
</context>
<context>
    <name>CDlgSQLDataValues</name>
    <message>
        <source>History Data List</source>
        <translation>Historiendaten</translation>
    </message>
    <message>
        <source>Bar Graph...</source>
        <translation>Balkendiagramm...</translation>
    </message>
    <message>
        <source>Print List</source>
        <translation>Liste drucken</translation>
    </message>
    <message>
        <source>Export to Excel...</source>
        <translation>Nach Excel exportieren...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Reading the history values...</source>
        <translation>Historienwerte werden gelesen...</translation>
    </message>
</context>
<context>
    <name>CDlgSQLDelete</name>
    <message>
        <source>Delete History Data</source>
        <translation>Historiendaten löschen</translation>
    </message>
    <message>
        <source>Current Time</source>
        <translation>Aktuelle Zeit</translation>
    </message>
    <message>
        <source>Clear:</source>
        <translation>Leeren:</translation>
    </message>
    <message>
        <source>Delete all history data of the tag</source>
        <translation>Alle Historiendaten des Tags löschen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Deleting...</source>
        <translation>Wird gelöscht...</translation>
    </message>
    <message>
        <source>Done.</source>
        <translation>Fertig.</translation>
    </message>
    <message>
        <source>Failed; see the event log.</source>
        <translation>Fehlgeschlagen; siehe Ereignisprotokoll.</translation>
    </message>
</context>
<context>
    <name>CDlgSQLHistoryQuery</name>
    <message>
        <source>Query History</source>
        <translation>Historie abfragen</translation>
    </message>
    <message>
        <source>Right-click for the history commands</source>
        <translation>Rechtsklick für die Historienbefehle</translation>
    </message>
    <message>
        <source>Browse History Tags...</source>
        <translation>Historien-Tags durchsuchen...</translation>
    </message>
    <message>
        <source>Remove History Tags</source>
        <translation>Historien-Tags entfernen</translation>
    </message>
    <message>
        <source>View Raw History Data...</source>
        <translation>Historien-Rohdaten anzeigen...</translation>
    </message>
    <message>
        <source>Delete Raw Histroy Data...</source>
        <translation>Historien-Rohdaten löschen...</translation>
    </message>
</context>
<context>
    <name>strings</name>
    <message>
        <source>Failed to backup config file</source>
        <comment>IDS_BACKUP_CONFIG_FAILED</comment>
        <translation>Sichern der Konfigurationsdatei fehlgeschlagen</translation>
    </message>
    <message>
        <source>Are you sure to backup config file?</source>
        <comment>IDS_BACKUP_CONFIG_QUESTION</comment>
        <translation>Konfigurationsdatei wirklich sichern?</translation>
    </message>
    <message>
        <source>Succeed to backup config file</source>
        <comment>IDS_BACKUP_CONFIG_SUCCEED</comment>
        <translation>Konfigurationsdatei gesichert</translation>
    </message>
    <message>
        <source>Bitmap file</source>
        <comment>IDS_CHART_BITMAP_FILE</comment>
        <translation>Bitmap-Datei</translation>
    </message>
    <message>
        <source>Canceled by user</source>
        <comment>IDS_CHART_CANCELED</comment>
        <translation>Vom Benutzer abgebrochen</translation>
    </message>
    <message>
        <source>Cannot close file</source>
        <comment>IDS_CHART_CANNOT_CLOSE</comment>
        <translation>Datei kann nicht geschlossen werden</translation>
    </message>
    <message>
        <source>Cannot create file</source>
        <comment>IDS_CHART_CANNOT_CREATE</comment>
        <translation>Datei kann nicht erstellt werden</translation>
    </message>
    <message>
        <source>Cannot write to file</source>
        <comment>IDS_CHART_CANNOT_WRITE</comment>
        <translation>Datei kann nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Failed to create chart control!</source>
        <comment>IDS_CHART_CREATE_FAILED</comment>
        <translation>Diagramm konnte nicht erstellt werden!</translation>
    </message>
    <message>
        <source>Period: %s-%s</source>
        <comment>IDS_CHART_TITLE_PERIOD</comment>
        <translation>Zeitraum: %s-%s</translation>
    </message>
    <message>
        <source>Unit: %s</source>
        <comment>IDS_CHART_TITLE_UNIT</comment>
        <translation>Einheit: %s</translation>
    </message>
    <message>
        <source>Failed to clear history data of '%s'!</source>
        <comment>IDS_CLEAR_HISTORY_FAILED</comment>
        <translation>Historiendaten von '%s' konnten nicht geleert werden!</translation>
    </message>
    <message>
        <source>Succeed to clear history data of '%s'!</source>
        <comment>IDS_CLEAR_HISTORY_SUCCEED</comment>
        <translation>Historiendaten von '%s' geleert!</translation>
    </message>
    <message>
        <source>COM port is more than COM4</source>
        <comment>IDS_COM_PORT_OVER</comment>
        <translation>COM-Port liegt über COM4</translation>
    </message>
    <message>
        <source>Failed to delete config file</source>
        <comment>IDS_DELETE_CONFIG_FAILED</comment>
        <translation>Löschen der Konfigurationsdatei fehlgeschlagen</translation>
    </message>
    <message>
        <source>Are you sure to delete config file?</source>
        <comment>IDS_DELETE_CONFIG_QUESTION</comment>
        <translation>Konfigurationsdatei wirklich löschen?</translation>
    </message>
    <message>
        <source>Succeed to delete config file</source>
        <comment>IDS_DELETE_CONFIG_SUCCEED</comment>
        <translation>Konfigurationsdatei gelöscht</translation>
    </message>
    <message>
        <source>Failed to delete history data of '%s'!</source>
        <comment>IDS_DELETE_HISTORY_FAILED</comment>
        <translation>Historiendaten von '%s' konnten nicht gelöscht werden!</translation>
    </message>
    <message>
        <source>Succeed to delete history data of '%s'!</source>
        <comment>IDS_DELETE_HISTORY_SUCCEED</comment>
        <translation>Historiendaten von '%s' gelöscht!</translation>
    </message>
    <message>
        <source>Failed to download project!</source>
        <comment>IDS_DOWNLOAD_FAILED</comment>
        <translation>Herunterladen des Projekts fehlgeschlagen!</translation>
    </message>
    <message>
        <source>The gateway's file is not a project; the open project stays: %s</source>
        <comment>IDS_DOWNLOAD_NOT_PROJECT</comment>
        <translation>Die Datei des Gateways ist kein Projekt; das geöffnete Projekt bleibt: %s</translation>
    </message>
    <message>
        <source>Succeed to download project!</source>
        <comment>IDS_DOWNLOAD_SUCCEED</comment>
        <translation>Projekt heruntergeladen!</translation>
    </message>
    <message>
        <source>Firmawre name is '%s'!</source>
        <comment>IDS_FIRMWARE_NAME</comment>
        <translation>Firmware-Name ist '%s'!</translation>
    </message>
    <message>
        <source>'%s' is not a valid IPv4 address.</source>
        <comment>IDS_GATEWAY_BAD_ADDRESS</comment>
        <translation>'%s' ist keine gültige IPv4-Adresse.</translation>
    </message>
    <message>
        <source>'%s' is not a valid subnet mask: four numbers 0-255 whose one bits come first, without gaps (such as 255.255.255.0).</source>
        <comment>IDS_GATEWAY_BAD_MASK</comment>
        <translation>'%s' ist keine gültige Subnetzmaske: vier Zahlen 0-255, deren Einsbits lückenlos vorn stehen (etwa 255.255.255.0).</translation>
    </message>
    <message>
        <source>The gateway refused the project '%s': it is too large, or what arrived does not match its length and digest or is no project.</source>
        <comment>IDS_UPLOAD_REFUSED</comment>
        <translation>Das Gateway hat das Projekt '%s' abgelehnt: Es ist zu groß, oder das Empfangene passt nicht zu Länge und Prüfsumme oder ist kein Projekt.</translation>
    </message>
    <message>
        <source>Gateway Parameter Setting</source>
        <comment>IDS_GATEWAY_PARAMETER_SETTING</comment>
        <translation>Gateway-Parameter</translation>
    </message>
    <message>
        <source>Failed to get '%s' parameter</source>
        <comment>IDS_GET_PARAMETER_FAILED</comment>
        <translation>Parameter '%s' konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>Succeed to get '%s' parameter</source>
        <comment>IDS_GET_PARAMETER_SUCCEED</comment>
        <translation>Parameter '%s' gelesen</translation>
    </message>
    <message>
        <source>Succeed to handshake!</source>
        <comment>IDS_HANDSHAKE_SUCCEED</comment>
        <translation>Verbindungsaufbau erfolgreich!</translation>
    </message>
    <message>
        <source>Item Name</source>
        <comment>IDS_HISTORY_ITEM_NAME</comment>
        <translation>Elementname</translation>
    </message>
    <message>
        <source>No.</source>
        <comment>IDS_HISTORY_NUMBER</comment>
        <translation>Nr.</translation>
    </message>
    <message>
        <source>%d history tags</source>
        <comment>IDS_HISTORY_TAG_COUNT</comment>
        <translation>%d Historien-Tags</translation>
    </message>
    <message>
        <source>%d values</source>
        <comment>IDS_HISTORY_VALUE_COUNT</comment>
        <translation>%d Werte</translation>
    </message>
    <message>
        <source>BACnet Object Instance Number is duplicate!</source>
        <comment>IDS_INSTANCE_DUPLICATE_BOX</comment>
        <translation>BACnet-Objektinstanznummer ist doppelt vergeben!</translation>
    </message>
    <message>
        <source>IP address is broastcast!</source>
        <comment>IDS_IP_BROADCAST</comment>
        <translation>IP-Adresse ist eine Broadcast-Adresse!</translation>
    </message>
    <message>
        <source>IP address is multicast!</source>
        <comment>IDS_IP_MULTICAST</comment>
        <translation>IP-Adresse ist eine Multicast-Adresse!</translation>
    </message>
    <message>
        <source>The user or password is error.</source>
        <comment>IDS_LOGIN_FAILED</comment>
        <translation>Benutzername oder Passwort ist falsch.</translation>
    </message>
    <message>
        <source>Page %d</source>
        <comment>IDS_PAGE_NUMBER</comment>
        <translation>Seite %d</translation>
    </message>
    <message>
        <source>Failed to reboot gateway</source>
        <comment>IDS_REBOOT_FAILED</comment>
        <translation>Neustart des Gateways fehlgeschlagen</translation>
    </message>
    <message>
        <source>Succeed to reboot gateway</source>
        <comment>IDS_REBOOT_SUCCEED</comment>
        <translation>Gateway neu gestartet</translation>
    </message>
    <message>
        <source>Failed to recover config file</source>
        <comment>IDS_RECOVER_CONFIG_FAILED</comment>
        <translation>Wiederherstellen der Konfigurationsdatei fehlgeschlagen</translation>
    </message>
    <message>
        <source>Are you sure to recover config file?</source>
        <comment>IDS_RECOVER_CONFIG_QUESTION</comment>
        <translation>Konfigurationsdatei wirklich wiederherstellen?</translation>
    </message>
    <message>
        <source>Succeed to recover config file</source>
        <comment>IDS_RECOVER_CONFIG_SUCCEED</comment>
        <translation>Konfigurationsdatei wiederhergestellt</translation>
    </message>
    <message>
        <source>Are you sure to reset ip address of gateway?</source>
        <comment>IDS_RESET_IP_ADDRESS</comment>
        <translation>IP-Adresse des Gateways wirklich neu setzen?</translation>
    </message>
    <message>
        <source>Please save project firstly!</source>
        <comment>IDS_SAVE_PROJECT_FIRST</comment>
        <translation>Bitte zuerst das Projekt speichern!</translation>
    </message>
    <message>
        <source>Are you sure to save project?</source>
        <comment>IDS_SAVE_PROJECT_QUESTION</comment>
        <translation>Projekt wirklich speichern?</translation>
    </message>
    <message>
        <source>Failed to set '%s' parameter</source>
        <comment>IDS_SET_PARAMETER_FAILED</comment>
        <translation>Parameter '%s' konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>Succeed to set '%s' parameter</source>
        <comment>IDS_SET_PARAMETER_SUCCEED</comment>
        <translation>Parameter '%s' gesetzt</translation>
    </message>
    <message>
        <source>Tag number is more than 1024</source>
        <comment>IDS_TAG_NUMBER_OVER</comment>
        <translation>Mehr als 1024 Tags</translation>
    </message>
    <message>
        <source>Failed to upload '%s' project!</source>
        <comment>IDS_UPLOAD_FAILED</comment>
        <translation>Projekt '%s' konnte nicht hochgeladen werden!</translation>
    </message>
    <message>
        <source>Succeed to upload '%s' project!</source>
        <comment>IDS_UPLOAD_SUCCEED</comment>
        <translation>Projekt '%s' hochgeladen!</translation>
    </message>
    <message>
        <source>Failed to call '%s' WEB Service!</source>
        <comment>IDS_WEB_SERVICE_FAILED</comment>
        <translation>Aufruf des Webdienstes '%s' fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Browse, read and delete the history the gateway records
Query History</source>
        <comment>ID_QUERY_HISTORY</comment>
        <translation>Die vom Gateway aufgezeichnete Historie durchsuchen, lesen und löschen
Historie abfragen</translation>
    </message>
    <message>
        <source>Download the project from the gateway
Download</source>
        <comment>ID_DOWNLOAD</comment>
        <translation>Projekt vom Gateway herunterladen
Herunterladen</translation>
    </message>
    <message>
        <source>Upload the project to the gateway
Upload</source>
        <comment>ID_UPLOAD</comment>
        <translation>Projekt auf das Gateway hochladen
Hochladen</translation>
    </message>
    <message>
        <source>Gateway parameter settings
Setting</source>
        <comment>ID_GATEWAY_SETTING</comment>
        <translation>Parameter des Gateways einstellen
Einstellungen</translation>
    </message>
</context>
<context>
    <name>menu</name>
    <message>
        <source>Query History...</source>
        <translation>Historie abfragen...</translation>
    </message>
</context>
<context>
    <name>strings</name>
    <message>
        <source>The object list of 'Device:%s' has %s elements; only the first %s are read</source>
        <comment>IDS_DISCOVERY_LIST_CAPPED</comment>
        <translation>Die Objektliste von 'Device:%s' hat %s Elemente; nur die ersten %s werden gelesen</translation>
    </message>
    <message>
        <source>A value of 'Device:%s' is longer than %s bytes and was dropped</source>
        <comment>IDS_DISCOVERY_VALUE_TOO_LONG</comment>
        <translation>Ein Wert von 'Device:%s' ist länger als %s Bytes und wurde verworfen</translation>
    </message>
    <message>
        <source>Station id '%s' is not a BACnet device instance (0 to 4194303)</source>
        <comment>IDS_DISCOVERY_BAD_INSTANCE</comment>
        <translation>Die Stations-ID '%s' ist keine BACnet-Geräteinstanz (0 bis 4194303)</translation>
    </message>
    <message>
        <source>Local address of the BACnet/IP discovery: %s</source>
        <comment>IDS_DISCOVERY_LOCAL_ADDRESS</comment>
        <translation>Lokale Adresse der BACnet/IP-Suche: %s</translation>
    </message>
    <message>
        <source>Scan Tags</source>
        <comment>IDS_SCAN_TITLE</comment>
        <translation>Tags suchen</translation>
    </message>
    <message>
        <source>Searching for 'Device:%s' ...</source>
        <comment>IDS_SCAN_SEARCHING</comment>
        <translation>Suche nach 'Device:%s' ...</translation>
    </message>
    <message>
        <source>Devices found: %s</source>
        <comment>IDS_SCAN_DEVICES_FOUND</comment>
        <translation>Gefundene Geräte: %s</translation>
    </message>
    <message>
        <source>Objects read: %s of %s</source>
        <comment>IDS_SCAN_OBJECTS_READ</comment>
        <translation>Gelesene Objekte: %s von %s</translation>
    </message>
    <message>
        <source>Names and descriptions read: %s of %s</source>
        <comment>IDS_SCAN_NAMES_READ</comment>
        <translation>Gelesene Namen und Beschreibungen: %s von %s</translation>
    </message>
    <message>
        <source>Finished: the device's objects are tags now.</source>
        <comment>IDS_SCAN_FINISHED</comment>
        <translation>Fertig: Die Objekte des Geräts sind jetzt Tags.</translation>
    </message>
    <message>
        <source>No device has answered yet.</source>
        <comment>IDS_SCAN_NO_DEVICE</comment>
        <translation>Noch hat kein Gerät geantwortet.</translation>
    </message>
    <message>
        <source>Scan cancelled; what was read so far is kept.</source>
        <comment>IDS_SCAN_CANCELLED</comment>
        <translation>Suche abgebrochen; das bisher Gelesene bleibt erhalten.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>IDS_SCAN_CANCEL</comment>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Close</source>
        <comment>IDS_SCAN_CLOSE</comment>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Scan of 'Device:%s' cancelled by the user</source>
        <comment>IDS_SCAN_CANCELLED_LOG</comment>
        <translation>Suche in 'Device:%s' vom Benutzer abgebrochen</translation>
    </message>
    <message>
        <source>'Device:%s' did not answer the read of its object list; the scan ends without objects</source>
        <comment>IDS_DISCOVERY_NO_LENGTH</comment>
        <translation>'Device:%s' hat das Lesen seiner Objektliste nicht beantwortet; die Suche endet ohne Objekte</translation>
    </message>
    <message>
        <source>'Device:%s': %s reads got no answer and are asked once more</source>
        <comment>IDS_DISCOVERY_READS_REPEATED</comment>
        <translation>'Device:%s': %s Lesevorgänge blieben ohne Antwort und werden noch einmal gestellt</translation>
    </message>
    <message>
        <source>'Device:%s': %s reads got no answer; the scan goes on without them</source>
        <comment>IDS_DISCOVERY_READS_UNANSWERED</comment>
        <translation>'Device:%s': %s Lesevorgänge blieben ohne Antwort; die Suche fährt ohne sie fort</translation>
    </message>
    <message>
        <source>Not enough memory to carry out this operation.</source>
        <comment>IDS_GRID_OUT_OF_MEMORY</comment>
        <translation>Nicht genug Speicher für diesen Vorgang.</translation>
    </message>
    <message>
        <source>Grid</source>
        <comment>IDS_GRID_PRINT_TITLE</comment>
        <translation>Tabelle</translation>
    </message>
    <message>
        <source>Enter an integer.</source>
        <comment>IDS_GRID_NEED_INTEGER</comment>
        <translation>Geben Sie eine ganze Zahl ein.</translation>
    </message>
    <message>
        <source>Enter an integer between %1 and %2.</source>
        <comment>IDS_GRID_NEED_INTEGER_RANGE</comment>
        <translation>Geben Sie eine ganze Zahl zwischen %1 und %2 ein.</translation>
    </message>
    <message>
        <source>Enter a number.</source>
        <comment>IDS_GRID_NEED_NUMBER</comment>
        <translation>Geben Sie eine Zahl ein.</translation>
    </message>
    <message>
        <source>Enter a number between %1 and %2.</source>
        <comment>IDS_GRID_NEED_NUMBER_RANGE</comment>
        <translation>Geben Sie eine Zahl zwischen %1 und %2 ein.</translation>
    </message>
    <message>
        <source>byte %d is not valid %s</source>
        <comment>IDS_PROJECT_INVALID_BYTE</comment>
        <translation>Byte %d ist kein gültiges %s</translation>
    </message>
    <message>
        <source>the encoding '%s' that the file declares cannot be read</source>
        <comment>IDS_PROJECT_ENCODING_UNKNOWN</comment>
        <translation>die in der Datei angegebene Kodierung '%s' kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>content outside the project's root element (at byte %d)</source>
        <comment>IDS_PROJECT_CONTENT_OUTSIDE_ROOT</comment>
        <translation>Inhalt außerhalb des Wurzelelements des Projekts (bei Byte %d)</translation>
    </message>
    <message>
        <source>the file is UTF-16 without a byte-order mark, so the order of its bytes is unknown: save it with the mark, or as UTF-8</source>
        <comment>IDS_PROJECT_UTF16_NO_MARK</comment>
        <translation>die Datei ist UTF-16 ohne Byte-Order-Mark, die Reihenfolge ihrer Bytes ist also unbekannt: speichern Sie sie mit der Markierung oder als UTF-8</translation>
    </message>
    <message>
        <source>the file declares '%s', but its characters are single bytes and it has no byte-order mark: it is not UTF-16</source>
        <comment>IDS_PROJECT_UTF16_ON_8BIT</comment>
        <translation>die Datei gibt '%s' an, ihre Zeichen sind aber einzelne Bytes und sie hat keine Byte-Order-Mark: sie ist nicht UTF-16</translation>
    </message>
    <message>
        <source>elements nest deeper than %d levels (at byte %d), which a project file never does</source>
        <comment>IDS_PROJECT_TOO_DEEP</comment>
        <translation>Elemente sind tiefer als %d Ebenen verschachtelt (bei Byte %d), was eine Projektdatei nie tut</translation>
    </message>
    <message>
        <source>the file declares entities (at byte %d), which a project file does not use and the studio does not expand</source>
        <comment>IDS_PROJECT_ENTITIES</comment>
        <translation>die Datei deklariert Entitäten (bei Byte %d), die eine Projektdatei nicht verwendet und das Studio nicht auflöst</translation>
    </message>
    <message>
        <source>Driver '%s' has the plug-in type %d, which the studio does not know: its channels are not shown and are saved as they stand in the file</source>
        <comment>IDS_DRIVER_TYPE_UNKNOWN</comment>
        <translation>Treiber '%s' hat den Plug-in-Typ %d, den das Studio nicht kennt: seine Kanäle werden nicht angezeigt und so gespeichert, wie sie in der Datei stehen</translation>
    </message>
    <message>
        <source>'%s' in the variables is skipped: a name of five dotted parts names the status tag of a device and starts with "$"</source>
        <comment>IDS_VARIABLE_DOTTED_SKIPPED</comment>
        <translation>'%s' in den Variablen wird übersprungen: ein Name aus fünf durch Punkte getrennten Teilen bezeichnet den Status-Tag eines Geräts und beginnt mit "$"</translation>
    </message>
    <message>
        <source>'%s' in the variables is skipped: the project has no device of that path</source>
        <comment>IDS_STATUS_TAG_NO_DEVICE</comment>
        <translation>'%s' in den Variablen wird übersprungen: das Projekt hat kein Gerät mit diesem Pfad</translation>
    </message>
    <message>
        <source>'%s': %s "%s" in the file is read as %s</source>
        <comment>IDS_PROJECT_NUMBER_READ_AS</comment>
        <translation>'%s': %s "%s" in der Datei wird als %s gelesen</translation>
    </message>
    <message>
        <source>'%s': %s %s has no meaning the studio knows and is kept as read</source>
        <comment>IDS_PROJECT_CODE_KEPT</comment>
        <translation>'%s': %s %s hat keine dem Studio bekannte Bedeutung und wird wie gelesen beibehalten</translation>
    </message>
    <message>
        <source>'%s': %s "%s" is no finite number and is read as 0</source>
        <comment>IDS_PROJECT_NOT_FINITE</comment>
        <translation>'%s': %s "%s" ist keine endliche Zahl und wird als 0 gelesen</translation>
    </message>
    <message>
        <source>'%s' has the name of a sibling read before it: renamed '%s'</source>
        <comment>IDS_PROJECT_NAME_DUPLICATE</comment>
        <translation>'%s' trägt den Namen eines zuvor gelesenen Geschwisterelements: umbenannt in '%s'</translation>
    </message>
    <message>
        <source>'%s': %s %d is out of range and is read as %d</source>
        <comment>IDS_PROJECT_VALUE_CLAMPED</comment>
        <translation>'%s': %s %d liegt außerhalb des Bereichs und wird als %d gelesen</translation>
    </message>
    <message>
        <source>Project '%s' was written in place: its folder allows no temporary file beside it</source>
        <comment>IDS_PROJECT_SAVED_IN_PLACE</comment>
        <translation>Projekt '%s' wurde direkt überschrieben: sein Ordner erlaubt keine temporäre Datei daneben</translation>
    </message>
    <message>
        <source>The help document '%s' cannot be opened.</source>
        <comment>IDS_HELP_DOCUMENT_MISSING</comment>
        <translation>Das Hilfedokument '%s' kann nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>The gateway refused the write of '%s': %s</source>
        <comment>IDS_WRITE_REFUSED</comment>
        <translation>Das Gateway hat das Schreiben von '%s' abgelehnt: %s</translation>
    </message>
    <message>
        <source>Open Project '%s'</source>
        <comment>IDS_OPEN_PROJECT</comment>
        <translation>Projekt '%s' öffnen</translation>
    </message>
    <message>
        <source>Object Instance Items:%d</source>
        <comment>IDS_OBJECT_INSTANCE_ITEMS</comment>
        <translation>Objektinstanzen:%d</translation>
    </message>
    <message>
        <source>Succeed to link BACnet Object!</source>
        <comment>IDS_LINK_BACNET_SUCCEED</comment>
        <translation>BACnet-Objekt erfolgreich verknüpft!</translation>
    </message>
    <message>
        <source>Between '%s' with '%s' bacnet object instance number %d is duplicate!</source>
        <comment>IDS_BACNET_INSTANCE_DUPLICATE</comment>
        <translation>'%s' und '%s' haben dieselbe BACnet-Objektinstanznummer %d!</translation>
    </message>
    <message>
        <source>'%s'bacnet object '%s' instance number adjust to %d.</source>
        <comment>IDS_BACNET_INSTANCE_ADJUST</comment>
        <translation>'%s': Instanznummer des BACnet-Objekts '%s' auf %d angepasst.</translation>
    </message>
    <message>
        <source>BACnet object '%s' is full, failed to link '%s'!</source>
        <comment>IDS_BACNET_OBJECT_FULL</comment>
        <translation>BACnet-Objekt '%s' ist voll, '%s' konnte nicht verknüpft werden!</translation>
    </message>
    <message>
        <source>Online</source>
        <comment>IDS_STATUS_ONLINE</comment>
        <translation>Online</translation>
    </message>
    <message>
        <source>Offline</source>
        <comment>IDS_STATUS_OFFLINE</comment>
        <translation>Offline</translation>
    </message>
    <message>
        <source>Device Communication Status</source>
        <comment>IDS_STATUS_DESCRIPTION</comment>
        <translation>Kommunikationsstatus des Geräts</translation>
    </message>
    <message>
        <source>Project '%s' was not opened: %s</source>
        <comment>IDS_PROJECT_NOT_READ</comment>
        <translation>Projekt '%s' wurde nicht geöffnet: %s</translation>
    </message>
    <message>
        <source>the file has no "Ombre" root element</source>
        <comment>IDS_PROJECT_NO_ROOT</comment>
        <translation>die Datei hat kein Wurzelelement "Ombre"</translation>
    </message>
    <message>
        <source>'%s.%s' port  is more than COM4</source>
        <comment>IDS_CHANNEL_PORT_OVER</comment>
        <translation>'%s.%s': Schnittstelle ist höher als COM4</translation>
    </message>
    <message>
        <source>BACnet MSTP Slave port is more than COM4</source>
        <comment>IDS_MSTP_PORT_OVER</comment>
        <translation>Schnittstelle des BACnet-MS/TP-Slaves ist höher als COM4</translation>
    </message>
    <message>
        <source>'%s' failed to write value: the runtime refused it (%s)!</source>
        <comment>IDS_WRITE_VALUE_REFUSED</comment>
        <translation>'%s': Wert nicht geschrieben, die Laufzeit hat ihn abgelehnt (%s)!</translation>
    </message>
    <message>
        <source>'%s' was not written: the studio closed before the value was sent!</source>
        <comment>IDS_WRITE_NOT_SENT</comment>
        <translation>'%s' wurde nicht geschrieben: das Studio wurde geschlossen, bevor der Wert gesendet war!</translation>
    </message>
    <message>
        <source>Port %s is held by another program%s; OmbreluxRunTime was not started and monitoring is off! To monitor that program choose Remote GateWay mode; to run this project here choose another web-server port.</source>
        <comment>IDS_RUNTIME_PORT_HELD</comment>
        <translation>Port %s wird von einem anderen Programm belegt%s; OmbreluxRunTime wurde nicht gestartet, die Überwachung ist aus! Um jenes Programm zu überwachen, wählen Sie den Modus Remote GateWay; um dieses Projekt hier auszuführen, wählen Sie einen anderen Webserver-Port.</translation>
    </message>
    <message>
        <source>OmbreluxRunTime (process %s) has ended; monitoring is off! Start Monitor starts it again.</source>
        <comment>IDS_RUNTIME_ENDED</comment>
        <translation>OmbreluxRunTime (Prozess %s) wurde beendet; die Überwachung ist aus! Start Monitor startet sie wieder.</translation>
    </message>
    <message>
        <source>'%s' does not exist; OmbreluxRunTime was not started!</source>
        <comment>IDS_RUNTIME_MISSING</comment>
        <translation>'%s' existiert nicht; OmbreluxRunTime wurde nicht gestartet!</translation>
    </message>
    <message>
        <source>OmbreluxRunTime did not start: %s</source>
        <comment>IDS_RUNTIME_START_FAILED</comment>
        <translation>OmbreluxRunTime wurde nicht gestartet: %s</translation>
    </message>
    <message>
        <source>The project was not saved; monitoring was not started!</source>
        <comment>IDS_MONITOR_NOT_SAVED</comment>
        <translation>Das Projekt wurde nicht gespeichert; die Überwachung wurde nicht gestartet!</translation>
    </message>
    <message>
        <source>The previous OmbreluxRunTime did not end; the new one was not started!</source>
        <comment>IDS_RUNTIME_STILL_RUNNING</comment>
        <translation>Die vorige OmbreluxRunTime wurde nicht beendet; die neue wurde nicht gestartet!</translation>
    </message>
    <message>
        <source>it ended at once (see the project and the port)</source>
        <comment>IDS_RUNTIME_START_EXITED</comment>
        <translation>sie wurde sofort beendet (Projekt und Port prüfen)</translation>
    </message>
    <message>
        <source>it does not answer on port %s</source>
        <comment>IDS_RUNTIME_START_NO_ANSWER</comment>
        <translation>sie antwortet nicht auf Port %s</translation>
    </message>
    <message>
        <source>the program could not be launched</source>
        <comment>IDS_RUNTIME_START_NOT_LAUNCHED</comment>
        <translation>das Programm konnte nicht gestartet werden</translation>
    </message>
    <message>
        <source>OLE initialization failed.  Make sure that the OLE libraries are the correct version.</source>
        <comment>IDS_OLE_INIT_FAILED</comment>
        <translation>Die OLE-Initialisierung ist fehlgeschlagen. Prüfen Sie, ob die OLE-Bibliotheken die richtige Version haben.</translation>
    </message>
    <message>
        <source>Ombrelux Studio</source>
        <comment>IDS_PRINT_FOOTER</comment>
        <translation>Ombrelux Studio</translation>
    </message>
    <message>
        <source>Ombrelux-En.pdf</source>
        <comment>IDS_HELP_CONTENTS_FILE</comment>
        <translation>Ombrelux-En.pdf</translation>
    </message>
    <message>
        <source>ReleaseNote-En.pdf</source>
        <comment>IDS_RELEASE_NOTE_FILE</comment>
        <translation>ReleaseNote-En.pdf</translation>
    </message>
    <message>
        <source>CommunicationManual-En.pdf</source>
        <comment>IDS_COMMUNICATION_MANUAL_FILE</comment>
        <translation>CommunicationManual-En.pdf</translation>
    </message>
    <message>
        <source>https://www.example.com/ombrelux</source>
        <comment>IDS_WEB_ADDRESS</comment>
        <translation>https://www.example.com/ombrelux</translation>
    </message>
    <message>
        <source>Ombrelux

Ombrelux
Ombrelux Files (*.omx)
.omx
Ombrelux.Document
Ombrelux.Document</source>
        <comment>IDR_MAINFRAME</comment>
        <translation>Ombrelux

Ombrelux
Ombrelux-Dateien (*.omx)
.omx
Ombrelux.Document
Ombrelux.Document</translation>
    </message>
    <message>
        <source>Ombrelux</source>
        <comment>AFX_IDS_APP_TITLE</comment>
        <translation>Ombrelux</translation>
    </message>
    <message>
        <source>Multistate Text</source>
        <comment>IDS_MULTISTATE_TEXT</comment>
        <translation>Mehrstufentext</translation>
    </message>
    <message>
        <source>Binary Text</source>
        <comment>IDS_BINARY_TEXT</comment>
        <translation>Binärtext</translation>
    </message>
    <message>
        <source>Status</source>
        <comment>IDS_STATUS</comment>
        <translation>Status</translation>
    </message>
    <message>
        <source>Excel Files (*.xls)|*.xls|CSV Files (*.csv)|*.csv|All files (*.*)|*.*|</source>
        <comment>IDS_EXCEL_FILTER</comment>
        <translation>Excel-Dateien (*.xls)|*.xls|CSV-Dateien (*.csv)|*.csv|Alle Dateien (*.*)|*.*|</translation>
    </message>
    <message>
        <source>Export to Excel</source>
        <comment>IDS_EXPORT_TO_EXCEL</comment>
        <translation>Nach Excel exportieren</translation>
    </message>
    <message>
        <source>Import from Excel</source>
        <comment>IDS_IMPORT_FROM_EXCEL</comment>
        <translation>Aus Excel importieren</translation>
    </message>
    <message>
        <source>Please input tag name</source>
        <comment>IDS_INPUT_TAG_NAME</comment>
        <translation>Bitte einen Tag-Namen eingeben</translation>
    </message>
    <message>
        <source>Please select register type.</source>
        <comment>IDS_SELECT_REGISTER_TYPE</comment>
        <translation>Bitte einen Registertyp wählen.</translation>
    </message>
    <message>
        <source>The register address is already exist, please input another one!</source>
        <comment>IDS_ADDRESS_EXISTS</comment>
        <translation>Die Registeradresse ist schon vergeben, bitte eine andere eingeben!</translation>
    </message>
    <message>
        <source>Please input value!</source>
        <comment>IDS_INPUT_VALUE</comment>
        <translation>Bitte einen Wert eingeben!</translation>
    </message>
    <message>
        <source>Scaling: offset is %g, input range %g to %g scales to %g to %g
</source>
        <comment>IDS_SCALING_TEXT</comment>
        <translation>Skalierung: Offset %g, Eingangsbereich %g bis %g wird auf %g bis %g abgebildet
</translation>
    </message>
    <message>
        <source>Tag Process Settings</source>
        <comment>IDS_TAG_PROCESS_SETTINGS</comment>
        <translation>Tag-Verarbeitung</translation>
    </message>
    <message>
        <source>Please select tag name</source>
        <comment>IDS_SELECT_TAG_NAME</comment>
        <translation>Bitte einen Tag-Namen wählen</translation>
    </message>
    <message>
        <source>Are you sure to delete all rows?</source>
        <comment>IDS_DELETE_ALL_ROWS</comment>
        <translation>Wirklich alle Zeilen löschen?</translation>
    </message>
    <message>
        <source>Please setup multi-state text.</source>
        <comment>IDS_SETUP_MULTISTATE_TEXT</comment>
        <translation>Bitte die Mehrstufentexte einrichten.</translation>
    </message>
    <message>
        <source>OmbreluxRunTime is stop!</source>
        <comment>IDS_RUNTIME_STOPPED</comment>
        <translation>OmbreluxRunTime ist angehalten!</translation>
    </message>
    <message>
        <source>OmbreluxRunTime is running now!</source>
        <comment>IDS_RUNTIME_RUNNING</comment>
        <translation>OmbreluxRunTime läuft jetzt!</translation>
    </message>
    <message>
        <source>'%s' Maskbit overflow!</source>
        <comment>IDS_MASKBIT_OVERFLOW</comment>
        <translation>'%s': Maskenbit außerhalb des Bereichs!</translation>
    </message>
    <message>
        <source>'%s' Scale Error!</source>
        <comment>IDS_SCALE_ERROR</comment>
        <translation>'%s': Skalierungsfehler!</translation>
    </message>
    <message>
        <source>'%s' failed to write value!</source>
        <comment>IDS_WRITE_VALUE_FAILED</comment>
        <translation>'%s': Wert konnte nicht geschrieben werden!</translation>
    </message>
    <message>
        <source>'%s' succeed to write value!</source>
        <comment>IDS_WRITE_VALUE_SUCCEED</comment>
        <translation>'%s': Wert erfolgreich geschrieben!</translation>
    </message>
    <message>
        <source>Succeed to read '%s' property</source>
        <comment>IDS_READ_PROPERTY_SUCCEED</comment>
        <translation>Eigenschaft '%s' erfolgreich gelesen</translation>
    </message>
    <message>
        <source>Failed to read '%s' property</source>
        <comment>IDS_READ_PROPERTY_FAILED</comment>
        <translation>Eigenschaft '%s' konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>Finish to search BACnet objects!</source>
        <comment>IDS_SEARCH_OBJECTS_FINISHED</comment>
        <translation>Suche nach BACnet-Objekten beendet!</translation>
    </message>
    <message>
        <source>Succeed to read required properties</source>
        <comment>IDS_READ_PROPERTIES_SUCCEED</comment>
        <translation>Benötigte Eigenschaften erfolgreich gelesen</translation>
    </message>
    <message>
        <source>Failed to read properties</source>
        <comment>IDS_READ_PROPERTIES_FAILED</comment>
        <translation>Eigenschaften konnten nicht gelesen werden</translation>
    </message>
    <message>
        <source>Searching BACnet IP devices</source>
        <comment>IDS_SEARCH_IP_DEVICES</comment>
        <translation>Suche nach BACnet-IP-Geräten</translation>
    </message>
    <message>
        <source>No found BACnet IP devices</source>
        <comment>IDS_NO_IP_DEVICES</comment>
        <translation>Keine BACnet-IP-Geräte gefunden</translation>
    </message>
    <message>
        <source>Searching BACnet MS/TP devices</source>
        <comment>IDS_SEARCH_MSTP_DEVICES</comment>
        <translation>Suche nach BACnet-MS/TP-Geräten</translation>
    </message>
    <message>
        <source>No found BACnet MS/TP devices</source>
        <comment>IDS_NO_MSTP_DEVICES</comment>
        <translation>Keine BACnet-MS/TP-Geräte gefunden</translation>
    </message>
    <message>
        <source>BACnet IP 'Device:%u' is found</source>
        <comment>IDS_IP_DEVICE_FOUND</comment>
        <translation>BACnet-IP-Gerät 'Device:%u' gefunden</translation>
    </message>
    <message>
        <source>BACnet MS/TP 'Device:%u' is found</source>
        <comment>IDS_MSTP_DEVICE_FOUND</comment>
        <translation>BACnet-MS/TP-Gerät 'Device:%u' gefunden</translation>
    </message>
    <message>
        <source>Add Serial Port, NetWork etc.
New Channel</source>
        <comment>ID_NEW_CHANNEL</comment>
        <translation>Serielle Schnittstelle, Netzwerk usw. hinzufügen
Neuer Kanal</translation>
    </message>
    <message>
        <source>Add a device to the selected channel
New Device</source>
        <comment>ID_NEW_DEVICE</comment>
        <translation>Dem gewählten Kanal ein Gerät hinzufügen
Neues Gerät</translation>
    </message>
    <message>
        <source>Add a tag to the selected device or group
New Tag</source>
        <comment>ID_NEW_TAG</comment>
        <translation>Dem gewählten Gerät oder der Gruppe einen Tag hinzufügen
Neuer Tag</translation>
    </message>
    <message>
        <source>Edit the properties of the selection
Properties</source>
        <comment>ID_PROPERTIES</comment>
        <translation>Die Eigenschaften der Auswahl bearbeiten
Eigenschaften</translation>
    </message>
    <message>
        <source>Delete the selection
Delete</source>
        <comment>ID_DELETE</comment>
        <translation>Die Auswahl löschen
Löschen</translation>
    </message>
    <message>
        <source>Import tags from an Excel or CSV file
Import EXCEL</source>
        <comment>ID_IMPORT_EXCEL</comment>
        <translation>Tags aus einer Excel- oder CSV-Datei importieren
EXCEL importieren</translation>
    </message>
    <message>
        <source>Add a driver to the project
New Driver</source>
        <comment>ID_NEW_DRIVER</comment>
        <translation>Dem Projekt einen Treiber hinzufügen
Neuer Treiber</translation>
    </message>
    <message>
        <source>Add a group to the selected device
New Group</source>
        <comment>ID_NEW_GROUP</comment>
        <translation>Dem gewählten Gerät eine Gruppe hinzufügen
Neue Gruppe</translation>
    </message>
    <message>
        <source>Clear the event log
Clear Messages</source>
        <comment>ID_CLEAR_MESSAGES</comment>
        <translation>Das Ereignisprotokoll leeren
Meldungen löschen</translation>
    </message>
    <message>
        <source>Log error messages only
Log Errors Only</source>
        <comment>ID_LOG_ERRORS_ONLY</comment>
        <translation>Nur Fehlermeldungen protokollieren
Nur Fehler protokollieren</translation>
    </message>
    <message>
        <source>Open the user manual
Help Contents</source>
        <comment>ID_HELP_CONTENTS</comment>
        <translation>Das Benutzerhandbuch öffnen
Hilfethemen</translation>
    </message>
    <message>
        <source>BACnet/IP server settings
BACnet IP Setting</source>
        <comment>ID_BACNET_IP_SETTING</comment>
        <translation>Einstellungen des BACnet/IP-Servers
BACnet-IP-Einstellung</translation>
    </message>
    <message>
        <source>Local Web Server Setting</source>
        <comment>ID_WEB_SERVER</comment>
        <translation>Einstellung des lokalen Webservers</translation>
    </message>
    <message>
        <source>Export tags to an Excel or CSV file
Export EXCEL</source>
        <comment>ID_EXPORT_EXCEL</comment>
        <translation>Tags in eine Excel- oder CSV-Datei exportieren
EXCEL exportieren</translation>
    </message>
    <message>
        <source>Change a column of the selected tags
Batch Modify</source>
        <comment>ID_BATCH_MODIFY</comment>
        <translation>Eine Spalte der gewählten Tags ändern
Stapeländerung</translation>
    </message>
    <message>
        <source>Metasys, Niagara etc.</source>
        <comment>ID_ENCODING_UNICODE</comment>
        <translation>Metasys, Niagara usw.</translation>
    </message>
    <message>
        <source>Insight, Delta etc.</source>
        <comment>ID_ENCODING_UTF8</comment>
        <translation>Insight, Delta usw.</translation>
    </message>
    <message>
        <source>Give every tag its BACnet instance number again in tree order
Sort Object Instance Number</source>
        <comment>ID_SORT_INSTANCE_NUMBER</comment>
        <translation>Jedem Tag in Baumreihenfolge neu seine BACnet-Instanznummer geben
Objektinstanznummern sortieren</translation>
    </message>
    <message>
        <source>Show sent and received frames in the event log
Show Frame</source>
        <comment>ID_SHOW_FRAME</comment>
        <translation>Gesendete und empfangene Telegramme im Ereignisprotokoll zeigen
Telegramme zeigen</translation>
    </message>
    <message>
        <source>Value of  tag  is reset to 0 When quality of value is bad.</source>
        <comment>ID_BAD_VALUE_RESET</comment>
        <translation>Der Wert des Tags wird auf 0 gesetzt, wenn die Qualität schlecht ist.</translation>
    </message>
    <message>
        <source>Search the device for its objects
Scan Tags</source>
        <comment>ID_SCAN_TAGS</comment>
        <translation>Das Gerät nach seinen Objekten durchsuchen
Tags suchen</translation>
    </message>
    <message>
        <source>Value of  tag  is unchanged When quality of value is bad.</source>
        <comment>ID_BAD_VALUE_UNCHANGED</comment>
        <translation>Der Wert des Tags bleibt unverändert, wenn die Qualität schlecht ist.</translation>
    </message>
    <message>
        <source>Edit the internal variables
Internal Tag</source>
        <comment>ID_INTERNAL_TAG</comment>
        <translation>Die internen Variablen bearbeiten
Interner Tag</translation>
    </message>
    <message>
        <source>Write 1 to the selected tag
Set 1</source>
        <comment>ID_TAG_SET_1</comment>
        <translation>1 in den gewählten Tag schreiben
1 setzen</translation>
    </message>
    <message>
        <source>Write 0 to the selected tag
Set 0</source>
        <comment>ID_TAG_SET_0</comment>
        <translation>0 in den gewählten Tag schreiben
0 setzen</translation>
    </message>
    <message>
        <source>Write a value to the selected tag
Set Value</source>
        <comment>ID_TAG_SET_VALUE</comment>
        <translation>Einen Wert in den gewählten Tag schreiben
Wert setzen</translation>
    </message>
    <message>
        <source>Set the update interval of the tag list
Item Update Interval</source>
        <comment>ID_UPDATE_INTERVAL</comment>
        <translation>Das Aktualisierungsintervall der Tag-Liste einstellen
Aktualisierungsintervall</translation>
    </message>
    <message>
        <source>Save the event log to a file
Save Log</source>
        <comment>ID_SAVE_LOG</comment>
        <translation>Das Ereignisprotokoll in eine Datei speichern
Protokoll speichern</translation>
    </message>
    <message>
        <source>Show frames as hexadecimal bytes
HEX</source>
        <comment>ID_FRAME_HEX</comment>
        <translation>Telegramme als hexadezimale Bytes zeigen
HEX</translation>
    </message>
    <message>
        <source>Show frames as ASCII text
ASCII</source>
        <comment>ID_FRAME_ASCII</comment>
        <translation>Telegramme als ASCII-Text zeigen
ASCII</translation>
    </message>
    <message>
        <source>Open the release note
Release Note</source>
        <comment>ID_RELEASE_NOTE</comment>
        <translation>Die Versionshinweise öffnen
Versionshinweise</translation>
    </message>
    <message>
        <source>Open the communication manual
Communication Manual</source>
        <comment>ID_COMMUNICATION_MANUAL</comment>
        <translation>Das Kommunikationshandbuch öffnen
Kommunikationshandbuch</translation>
    </message>
    <message>
        <source>Choose the interface language
Language Setting</source>
        <comment>ID_LANGUAGE_SETTING</comment>
        <translation>Die Sprache der Oberfläche wählen
Spracheinstellung</translation>
    </message>
    <message>
        <source>Monitor RunTime of Local PC</source>
        <comment>ID_MODE_LOCAL_PC</comment>
        <translation>RunTime des lokalen PCs überwachen</translation>
    </message>
    <message>
        <source>Monitor RunTime of Remote Gateway</source>
        <comment>ID_MODE_REMOTE_GATEWAY</comment>
        <translation>RunTime des entfernten Gateways überwachen</translation>
    </message>
    <message>
        <source>Edit the project's JavaScript logic
JS Script Editor</source>
        <comment>ID_JS_SCRIPT_EDITOR</comment>
        <translation>Die JavaScript-Logik des Projekts bearbeiten
JS-Skripteditor</translation>
    </message>
    <message>
        <source>BACnet MS/TP slave settings
BACnet MSTP Setting</source>
        <comment>ID_BACNET_MSTP_SETTING</comment>
        <translation>Einstellungen des BACnet-MS/TP-Slaves
BACnet-MSTP-Einstellung</translation>
    </message>
    <message>
        <source>Save the project under a new name
Save As</source>
        <comment>ID_FILE_SAVE_AS</comment>
        <translation>Das Projekt unter neuem Namen speichern
Speichern unter</translation>
    </message>
    <message>
        <source>Open this project</source>
        <comment>ID_FILE_MRU_FILE1</comment>
        <translation>Dieses Projekt öffnen</translation>
    </message>
    <message>
        <source>Open this project</source>
        <comment>ID_FILE_MRU_FILE2</comment>
        <translation>Dieses Projekt öffnen</translation>
    </message>
    <message>
        <source>Open this project</source>
        <comment>ID_FILE_MRU_FILE3</comment>
        <translation>Dieses Projekt öffnen</translation>
    </message>
    <message>
        <source>Open this project</source>
        <comment>ID_FILE_MRU_FILE4</comment>
        <translation>Dieses Projekt öffnen</translation>
    </message>
    <message>
        <source>Copy the selection to the clipboard
Copy</source>
        <comment>ID_EDIT_COPY</comment>
        <translation>Die Auswahl in die Zwischenablage kopieren
Kopieren</translation>
    </message>
    <message>
        <source>Cut the selection to the clipboard
Cut</source>
        <comment>ID_EDIT_CUT</comment>
        <translation>Die Auswahl in die Zwischenablage ausschneiden
Ausschneiden</translation>
    </message>
    <message>
        <source>Insert the clipboard contents
Paste</source>
        <comment>ID_EDIT_PASTE</comment>
        <translation>Den Inhalt der Zwischenablage einfügen
Einfügen</translation>
    </message>
    <message>
        <source>Undo the last action
Undo</source>
        <comment>ID_EDIT_UNDO</comment>
        <translation>Die letzte Aktion rückgängig machen
Rückgängig</translation>
    </message>
    <message>
        <source>Show the program version
About</source>
        <comment>ID_APP_ABOUT</comment>
        <translation>Die Programmversion anzeigen
Info</translation>
    </message>
    <message>
        <source>Quit the program
Exit</source>
        <comment>ID_APP_EXIT</comment>
        <translation>Das Programm beenden
Beenden</translation>
    </message>
    <message>
        <source>Switch to the next pane
Next Pane</source>
        <comment>ID_NEXT_PANE</comment>
        <translation>Zum nächsten Bereich wechseln
Nächster Bereich</translation>
    </message>
    <message>
        <source>Switch back to the previous pane
Previous Pane</source>
        <comment>ID_PREV_PANE</comment>
        <translation>Zum vorigen Bereich zurückwechseln
Voriger Bereich</translation>
    </message>
    <message>
        <source>Show or hide the toolbar
Toggle Toolbar</source>
        <comment>ID_VIEW_TOOLBAR</comment>
        <translation>Die Symbolleiste zeigen oder verbergen
Symbolleiste ein/aus</translation>
    </message>
    <message>
        <source>Show or hide the status bar
Toggle Status Bar</source>
        <comment>ID_VIEW_STATUS_BAR</comment>
        <translation>Die Statusleiste zeigen oder verbergen
Statusleiste ein/aus</translation>
    </message>
    <message>
        <source>Scanning the items of '%s'...</source>
        <comment>IDS_SCANNING_TAGS</comment>
        <translation>Die Elemente von '%s' werden gesucht...</translation>
    </message>
    <message>
        <source>'%s' is not imported: its sheets declare %s cells, more than the %s that a tag list workbook may have (every row of 16 columns). Delete the cells outside the tag list and save the file again.</source>
        <comment>IDS_XLS_TOO_MANY_CELLS</comment>
        <translation>'%s' wird nicht importiert: Seine Tabellenblätter geben %s Zellen an, mehr als die %s, die eine Arbeitsmappe mit einer Tag-Liste haben darf (alle Zeilen mit 16 Spalten). Löschen Sie die Zellen außerhalb der Tag-Liste und speichern Sie die Datei erneut.</translation>
    </message>
    <message>
        <source>'%s' is not imported: %s. The file may be damaged; nothing of it was read and the project is unchanged.</source>
        <comment>IDS_XLS_READ_FAILED</comment>
        <translation>'%s' wird nicht importiert: %s. Die Datei ist möglicherweise beschädigt; nichts davon wurde gelesen, und das Projekt ist unverändert.</translation>
    </message>
    <message>
        <source>the program that reads workbooks (%s) ended abnormally with signal %s</source>
        <comment>IDS_XLS_READER_SIGNAL</comment>
        <translation>das Programm, das Arbeitsmappen liest (%s), wurde mit Signal %s abgebrochen</translation>
    </message>
    <message>
        <source>the program that reads workbooks (%s) ended with exit code %s</source>
        <comment>IDS_XLS_READER_EXIT</comment>
        <translation>das Programm, das Arbeitsmappen liest (%s), endete mit dem Exit-Code %s</translation>
    </message>
    <message>
        <source>the program that reads workbooks used more than %s seconds of processor time</source>
        <comment>IDS_XLS_READER_CPU</comment>
        <translation>das Programm, das Arbeitsmappen liest, hat mehr als %s Sekunden Prozessorzeit verbraucht</translation>
    </message>
    <message>
        <source>the program that reads workbooks took longer than %s seconds</source>
        <comment>IDS_XLS_READER_TIMEOUT</comment>
        <translation>das Programm, das Arbeitsmappen liest, hat länger als %s Sekunden gebraucht</translation>
    </message>
    <message>
        <source>its cells to import come to more than %s MB</source>
        <comment>IDS_XLS_READER_TOO_LARGE</comment>
        <translation>ihre zu importierenden Zellen umfassen mehr als %s MB</translation>
    </message>
    <message>
        <source>the program that reads workbooks (%s) gave output that cannot be read</source>
        <comment>IDS_XLS_READER_MALFORMED</comment>
        <translation>das Programm, das Arbeitsmappen liest (%s), hat eine unlesbare Ausgabe geliefert</translation>
    </message>
    <message>
        <source>the program that reads workbooks (%s) cannot be started</source>
        <comment>IDS_XLS_READER_MISSING</comment>
        <translation>das Programm, das Arbeitsmappen liest (%s), kann nicht gestartet werden</translation>
    </message>
    <message>
        <source>Reading '%s'...</source>
        <comment>IDS_READING_WORKBOOK</comment>
        <translation>'%s' wird gelesen...</translation>
    </message>
    <message>
        <source>Nothing was imported: '%s' was removed while the workbook was read.</source>
        <comment>IDS_IMPORT_TARGET_GONE</comment>
        <translation>Nichts wurde importiert: '%s' wurde entfernt, während die Arbeitsmappe gelesen wurde.</translation>
    </message>
</context>
<context>
    <name>CDlgUpdateInterval</name>
    <message>
        <source>View Update Interval</source>
        <translation>Aktualisierungsintervall der Ansicht</translation>
    </message>
    <message>
        <source>&amp;Interval (ms):</source>
        <translation>&amp;Intervall (ms):</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>FunctionConfig</name>
    <message>
        <source>Creates an automation object by its program identifier</source>
        <translation>Erzeugt ein Automatisierungsobjekt anhand seiner Programmkennung</translation>
    </message>
    <message>
        <source>Program identifier of the object</source>
        <translation>Programmkennung des Objekts</translation>
    </message>
    <message>
        <source>Starts a program by its command line; true when it started</source>
        <translation>Startet ein Programm über seine Befehlszeile; true, wenn es gestartet wurde</translation>
    </message>
    <message>
        <source>Command line of the program</source>
        <translation>Befehlszeile des Programms</translation>
    </message>
    <message>
        <source>Waits the given number of milliseconds</source>
        <translation>Wartet die angegebene Anzahl Millisekunden</translation>
    </message>
    <message>
        <source>Time to wait in milliseconds</source>
        <translation>Wartezeit in Millisekunden</translation>
    </message>
    <message>
        <source>Finds a window by its class and title</source>
        <translation>Sucht ein Fenster anhand seiner Klasse und seines Titels</translation>
    </message>
    <message>
        <source>Window class name</source>
        <translation>Name der Fensterklasse</translation>
    </message>
    <message>
        <source>Window title</source>
        <translation>Fenstertitel</translation>
    </message>
    <message>
        <source>Presses and releases one key, with Ctrl and Alt as asked</source>
        <translation>Drückt eine Taste und lässt sie los, auf Wunsch mit Strg und Alt</translation>
    </message>
    <message>
        <source>Virtual key code</source>
        <translation>Virtueller Tastencode</translation>
    </message>
    <message>
        <source>Hold Ctrl while pressing</source>
        <translation>Strg beim Drücken halten</translation>
    </message>
    <message>
        <source>Hold Alt while pressing</source>
        <translation>Alt beim Drücken halten</translation>
    </message>
    <message>
        <source>Types a text with key presses</source>
        <translation>Tippt einen Text mit Tastendrücken</translation>
    </message>
    <message>
        <source>Text to type</source>
        <translation>Zu tippender Text</translation>
    </message>
    <message>
        <source>Writes a line to the debug output</source>
        <translation>Schreibt eine Zeile in die Debug-Ausgabe</translation>
    </message>
    <message>
        <source>Text to write</source>
        <translation>Zu schreibender Text</translation>
    </message>
    <message>
        <source>Shows a message (ignored by the runtime)</source>
        <translation>Zeigt eine Meldung (von der Laufzeit ignoriert)</translation>
    </message>
    <message>
        <source>Message text</source>
        <translation>Meldungstext</translation>
    </message>
    <message>
        <source>Runs a code text once after a delay; returns the timer id</source>
        <translation>Führt einen Codetext nach einer Verzögerung einmal aus; gibt die Timer-ID zurück</translation>
    </message>
    <message>
        <source>Script code to run</source>
        <translation>Auszuführender Skriptcode</translation>
    </message>
    <message>
        <source>Delay in milliseconds</source>
        <translation>Verzögerung in Millisekunden</translation>
    </message>
    <message>
        <source>Runs a code text repeatedly; returns the timer id</source>
        <translation>Führt einen Codetext wiederholt aus; gibt die Timer-ID zurück</translation>
    </message>
    <message>
        <source>Interval in milliseconds</source>
        <translation>Intervall in Millisekunden</translation>
    </message>
    <message>
        <source>Stops a timer started by setInterval</source>
        <translation>Beendet einen mit setInterval gestarteten Timer</translation>
    </message>
    <message>
        <source>Timer id returned by setInterval</source>
        <translation>Von setInterval zurückgegebene Timer-ID</translation>
    </message>
    <message>
        <source>Cancels a timer started by setTimeout</source>
        <translation>Bricht einen mit setTimeout gestarteten Timer ab</translation>
    </message>
    <message>
        <source>Timer id returned by setTimeout</source>
        <translation>Von setTimeout zurückgegebene Timer-ID</translation>
    </message>
    <message>
        <source>Reads the value of a tag as a text</source>
        <translation>Liest den Wert eines Tags als Text</translation>
    </message>
    <message>
        <source>Dotted path of the tag</source>
        <translation>Punktierter Pfad des Tags</translation>
    </message>
    <message>
        <source>Writes a value to a tag</source>
        <translation>Schreibt einen Wert in einen Tag</translation>
    </message>
    <message>
        <source>Value to write</source>
        <translation>Zu schreibender Wert</translation>
    </message>
    <message>
        <source>Saves the value of a tag to the history database</source>
        <translation>Speichert den Wert eines Tags in der Historiendatenbank</translation>
    </message>
    <message>
        <source>Current local date as YYYY-MM-DD</source>
        <translation>Aktuelles lokales Datum als JJJJ-MM-TT</translation>
    </message>
    <message>
        <source>Current local time as hh:mm:ss</source>
        <translation>Aktuelle lokale Uhrzeit als hh:mm:ss</translation>
    </message>
    <message>
        <source>Quality of a tag's value (0 bad)</source>
        <translation>Qualität des Werts eines Tags (0 schlecht)</translation>
    </message>
    <message>
        <source>Reads the present value of a BACnet object</source>
        <translation>Liest den aktuellen Wert eines BACnet-Objekts</translation>
    </message>
    <message>
        <source>BACnet object type</source>
        <translation>BACnet-Objekttyp</translation>
    </message>
    <message>
        <source>Object instance number</source>
        <translation>Instanznummer des Objekts</translation>
    </message>
    <message>
        <source>Writes the present value of a BACnet object</source>
        <translation>Schreibt den aktuellen Wert eines BACnet-Objekts</translation>
    </message>
    <message>
        <source>Copies the value of one tag to another</source>
        <translation>Kopiert den Wert eines Tags in einen anderen</translation>
    </message>
    <message>
        <source>Dotted path of the tag to read</source>
        <translation>Punktierter Pfad des zu lesenden Tags</translation>
    </message>
    <message>
        <source>Dotted path of the tag to write</source>
        <translation>Punktierter Pfad des zu schreibenden Tags</translation>
    </message>
    <message>
        <source>Value of a tag read as a BCD number</source>
        <translation>Wert eines Tags, als BCD-Zahl gelesen</translation>
    </message>
    <message>
        <source>Value of a tag read as a BCD number with its bytes reversed</source>
        <translation>Wert eines Tags, als BCD-Zahl mit vertauschten Bytes gelesen</translation>
    </message>
</context>
<context>
    <name>strings</name>
    <message>
        <source>Good</source>
        <comment>IDS_QUALITY_GOOD</comment>
        <translation>Gut</translation>
    </message>
    <message>
        <source>Bad</source>
        <comment>IDS_QUALITY_BAD</comment>
        <translation>Schlecht</translation>
    </message>
    <message>
        <source>Uncertain</source>
        <comment>IDS_QUALITY_UNCERTAIN</comment>
        <translation>Unsicher</translation>
    </message>
    <message>
        <source>no-units</source>
        <comment>IDS_UNITS_NO_UNITS_SHOWN</comment>
        <translation>no-units (keine Einheit)</translation>
    </message>
    <message>
        <source>1 history tag</source>
        <comment>IDS_HISTORY_ONE_TAG</comment>
        <translation>1 Historien-Tag</translation>
    </message>
    <message>
        <source>1 value</source>
        <comment>IDS_HISTORY_ONE_VALUE</comment>
        <translation>1 Wert</translation>
    </message>
    <message>
        <source>The password hash could not be renewed: %s</source>
        <comment>IDS_PASSWORD_HASH_NOT_RENEWED</comment>
        <translation>Der Passwort-Hash konnte nicht erneuert werden: %s</translation>
    </message>
    <message>
        <source>The function list '%s' could not be read: the editor offers no functions.</source>
        <comment>IDS_FUNCTION_LIST_NOT_READ</comment>
        <translation>Die Funktionsliste '%s' konnte nicht gelesen werden: Der Editor bietet keine Funktionen an.</translation>
    </message>
</context>
<context>
    <name>CDlgUpLoad</name>
    <message>
        <source> (Device ID:%1)</source>
        <translation> (Geräte-ID:%1)</translation>
    </message>
</context>
</TS>
