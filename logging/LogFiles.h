#pragma once
// Where the data log's files are: the logs folder, a typed log file's path, the log setup file.
#include <QString>

// The folder that holds the CSV logs: "logs" beside the data folder (in the packaged
// program's shared data folder). The file chooser starts there and Logging > Show Logs opens
// it, creating it (one level) when it is missing.
QString LogsFolder();
// Where a log named in the file box is written: a name without a folder goes into the logs
// folder; a path with a folder stays as it is.
QString LogFilePath(const QString& typed);
// The log setup file data/log.ini below the current directory, its name matched without regard
// to letter case (an existing data/LOG.INI is the same file).
QString LogSetupFile();
